#pragma once
// Resolving a request: every text field that may carry placeholders is
// substituted against the request's variables, on a copy, in a fixed order,
// the first unresolved placeholder (under the strict flag) stopping it with
// a label naming the field. Also: keeping body file paths that came from
// placeholders inside the workspace root.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/workspace_paths.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

// A copy of the environment with the extra variables added; an extra value
// wins over a variable of the same name.
schema::Environment with_vars(const schema::Environment& environment, VariableMap extra);

// The resolved copy. Fields, in order: url; query values and header values
// (ascending name); body content, body file path, each part's value, file
// path and file name; gRPC message and messages; GraphQL query and
// variables; MCP tool and arguments. Names, content types, the GraphQL
// operation name, gRPC service/method and the LangGraph call stay as
// written.
[[nodiscard]] std::expected<schema::Request, EngineError> resolve(
    const schema::Request& request, const schema::Environment& environment, bool strict);

// resolve on the request itself, for a caller that already holds its own
// copy; on failure the request is partly resolved.
[[nodiscard]] std::expected<void, EngineError> resolve_in_place(
    schema::Request& request, const schema::Environment& environment, bool strict);

// A body or part file path whose text as written (in `written`) held a
// placeholder must, once substituted and canonicalised, lie inside the
// workspace root (the current folder when the run has no root), so that a
// variable's value cannot point a request at an arbitrary file. Literal
// paths are not checked. Fails with EngineError::Body naming the field
// ("body file path", "body part {name}").
[[nodiscard]] std::expected<void, EngineError> confine_substituted_paths(
    const schema::Request& written, const schema::Request& resolved,
    const std::optional<std::filesystem::path>& root);

}  // namespace quorvel::engine
