/*
 * Copies a documented response into the check's own types, keeping its status and whole tree of
 * fields. Each top-level field is copied with its descendants through an explicit stack instead of
 * recursion.
 */
#include "quorvel/engine/check/declared_responses.hpp"

namespace quorvel::engine::check {

check::DeclaredField declared_field_from(const spec::FieldDoc& field) {
    check::DeclaredField out{field.name, field.type, field.required, {}};
    // Iterative copy: a description's nesting is only bounded by its size.
    struct Pending {
        const spec::FieldDoc* from;
        check::DeclaredField* into;
    };
    std::vector<Pending> pending{{&field, &out}};
    while (!pending.empty()) {
        // Taken by value, since the entry is popped next and later pushes may reallocate the
        // stack.
        Pending p = pending.back();
        pending.pop_back();
        p.into->fields.reserve(p.from->fields.size());
        for (const spec::FieldDoc& child : p.from->fields) {
            p.into->fields.push_back({child.name, child.type, child.required, {}});
        }
        // Pointers are taken only after all children are in place; this vector never grows again,
        // so they stay valid until popped.
        for (std::size_t i = 0; i < p.from->fields.size(); ++i) {
            pending.push_back({&p.from->fields[i], &p.into->fields[i]});
        }
    }
    return out;
}

check::DeclaredResponse declared_response_from(const spec::ResponseDoc& response) {
    check::DeclaredResponse out{response.status, {}};
    out.fields.reserve(response.fields.size());
    for (const spec::FieldDoc& f : response.fields)
        out.fields.push_back(declared_field_from(f));
    return out;
}

}  // namespace quorvel::engine::check
