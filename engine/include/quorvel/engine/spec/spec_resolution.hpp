#pragma once
// Reducing an OpenAPI description (a JSON tree) to a SpecDocument: servers,
// tags and one EndpointDoc per operation with a ready request, parameters,
// body, responses, field trees and synthesised examples. Only local
// references ("#/...") are followed; external ones are bundled beforehand.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/spec/spec_document.hpp"

namespace quorvel::engine::spec {

// Local references of one description, each looked up once: a large
// description refers to the same few hundred schemas thousands of times, and
// an object's members are found by a linear scan. Borrows the root, which
// must outlive it and stay unchanged.
template <typename Handle>
class MemberIndex;

class LocalRefs {
  public:
    explicit LocalRefs(const Json& root);
    ~LocalRefs();
    LocalRefs(const LocalRefs&) = delete;
    LocalRefs& operator=(const LocalRefs&) = delete;

    // The value a "#/a/b" reference names (segments JSON-Pointer unescaped,
    // objects only), or null when it does not begin with "#/" or names
    // nothing. The value is borrowed, never copied.
    const Json* find(std::string_view ref) const;

    const Json& root() const { return root_; }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    const Json& root_;
    mutable std::unordered_map<std::string, const Json*, Hash, std::equal_to<>> found_;
    // The large objects' members on the way (a section of `components`).
    std::unique_ptr<MemberIndex<const Json*>> members_;
};

// The $ref texts being expanded, innermost last: a reference already on it
// is a cycle and is not expanded again.
using RefStack = std::vector<std::string_view>;

// Nesting steps from a top-level schema beyond which nothing is expanded.
inline constexpr int kMaxSchemaDepth = 7;

struct TypeSummary {
    std::string type;
    std::vector<FieldDoc> fields;
};

TypeSummary type_summary(const LocalRefs& refs, const Json& schema, int depth, RefStack& stack);
std::vector<FieldDoc> schema_fields(const LocalRefs& refs, const Json& schema, int depth,
                                    RefStack& stack);
Json example_value(const LocalRefs& refs, const Json& schema, int depth, RefStack& stack);
bool is_nullable(const LocalRefs& refs, const Json& schema);
std::optional<std::string> schema_description(const LocalRefs& refs, const Json& schema);

// A server's URL with its variables' string defaults filled in.
std::optional<std::string> server_url(const Json& server);
// The first absolute (http/https) server URL of the object's `servers`,
// trailing "/" removed.
std::optional<std::string> servers_base_url(const Json& holder);

// Fails only when the description has no `paths` object ("document has no
// `paths` object").
[[nodiscard]] std::expected<SpecDocument, EngineError> resolve_spec_document(const Json& root);

}  // namespace quorvel::engine::spec
