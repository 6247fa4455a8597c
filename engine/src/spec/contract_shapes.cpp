// A description's comparable shape: operations sorted by label, each with
// its inputs (parameters, then the request body) and outputs (every
// response's fields under its status) as flat dotted paths.

#include <algorithm>

#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/schema/records/enums.hpp"
#include "shape_order.hpp"

namespace quorvel::engine::spec {
namespace {

// Parameters are pushed before body fields and duplicates are removed only after both, so when two
// inputs share a path the parameter's entry survives.
SchemaOperation operation_of(const EndpointDoc& endpoint) {
    SchemaOperation op;
    op.shape = std::string(schema::name_of(endpoint.request.method));
    op.label = op.shape + " " + (endpoint.path.empty() ? endpoint.request.url : endpoint.path);
    for (const ParamDoc& param : endpoint.params) {
        // The location prefix keeps same-named parameters apart: `id` in "query" and in "path"
        // become "query.id" and "path.id".
        op.inputs.push_back({.path = param.location + "." + param.name,
                             .type = param.type.value_or("string"),
                             .required = param.required});
    }
    if (endpoint.request_body) field_shapes(endpoint.request_body->fields, "body", op.inputs);
    // With the status as prefix, an `id` field under 200 and 404 stays two outputs, "200.id" and
    // "404.id".
    for (const ResponseDoc& response : endpoint.responses)
        field_shapes(response.fields, response.status, op.outputs);
    sort_unique(op.inputs);
    sort_unique(op.outputs);
    op.deprecated = endpoint.deprecated;
    op.tag = endpoint.tag;
    op.summary = endpoint.summary;
    op.internal = endpoint.internal;
    return op;
}

}  // namespace

// Leaves one shape per path, the earliest added; a later one is dropped even if its type or flags
// differ.
void sort_unique(std::vector<FieldShape>& shapes) {
    // The sort must be stable to keep the earliest first, and must come before unique, which only
    // drops adjacent repeats.
    std::ranges::stable_sort(shapes, {}, &FieldShape::path);
    auto [first, last] = std::ranges::unique(shapes, {}, &FieldShape::path);
    shapes.erase(first, last);
    // Both sides' shapes are held together for the diff.
    shapes.shrink_to_fit();
}

void sort_operations(std::vector<SchemaOperation>& operations) {
    // Operations with equal labels all stay, in their incoming order.
    std::ranges::stable_sort(operations, {}, &SchemaOperation::label);
}

// Appends depth first, parent before children: `a` holding `b` under "body" gives "body.a", then
// "body.a.b". An empty prefix adds no leading dot.
void field_shapes(const std::vector<FieldDoc>& fields, std::string_view prefix,
                  std::vector<FieldShape>& out) {
    for (const FieldDoc& field : fields) {
        std::string path = prefix.empty() ? field.name : std::string(prefix) + "." + field.name;
        out.push_back({.path = path,
                       .type = field.type,
                       .required = field.required,
                       .nullable = field.nullable});
        field_shapes(field.fields, path, out);
    }
}

ResolvedSchema ResolvedSchema::from_openapi(const SpecDocument& document, std::string name) {
    ResolvedSchema out{.name = std::move(name)};
    out.operations.reserve(document.endpoints.size());
    for (const EndpointDoc& endpoint : document.endpoints)
        out.operations.push_back(operation_of(endpoint));
    sort_operations(out.operations);
    return out;
}

}  // namespace quorvel::engine::spec
