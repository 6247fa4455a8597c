/*
 * Fills the placeholders of a request from an environment's variables and deals with the file
 * paths that result. Resolution walks the fields in a fixed order and stops at the first error.
 * The path check compares the request as written with the resolved one, so a caller that resolves
 * in place must keep a copy from before. Making paths absolute is a separate step over the body's
 * file paths.
 */
#include "quorvel/engine/core/request_resolution.hpp"

#include <fmt/format.h>

#include <system_error>

#include "quorvel/engine/core/substitution.hpp"

namespace quorvel::engine {
namespace {

// Substitutes one field in place; the label is built only on an error.
template <typename LabelFn>
std::expected<void, EngineError> resolve_field(std::string& field, const VariableMap& variables,
                                               bool strict, LabelFn&& label) {
    // On failure the field keeps its old text, since the result replaces it only after the check.
    auto result = substitute_checked(field, variables, strict, std::forward<LabelFn>(label));
    if (!result) return std::unexpected(std::move(result.error()));
    field = std::move(*result);
    return {};
}

template <typename LabelFn>
std::expected<void, EngineError> resolve_field(std::optional<std::string>& field,
                                               const VariableMap& variables, bool strict,
                                               LabelFn&& label) {
    // An absent field stays absent and counts as resolved.
    if (!field) return {};
    return resolve_field(*field, variables, strict, std::forward<LabelFn>(label));
}

std::expected<void, EngineError> resolve_map(schema::TextMap& map, const VariableMap& variables,
                                             bool strict, std::string_view kind) {
    // Only values are substituted; a placeholder in a name stays as written.
    for (auto& [name, value] : map) {
        auto done = resolve_field(value, variables, strict,
                                  [&] { return fmt::format("{} {}", kind, name); });
        if (!done) return done;
    }
    return {};
}

// Passes an error on by returning from the function that uses the macro. The do-while makes each
// use a single statement.
#define QV_TRY(expr)                                                                       \
    do {                                                                                   \
        if (auto done_ = (expr); !done_) return std::unexpected(std::move(done_.error())); \
    } while (false)

// Changes the request as it goes, so an error part-way leaves earlier fields substituted and later
// ones as written.
std::expected<void, EngineError> resolve_fields(schema::Request& r, const VariableMap& vars,
                                                bool strict) {
    QV_TRY(resolve_field(r.url, vars, strict, [] { return "url"; }));
    QV_TRY(resolve_map(r.query, vars, strict, "query"));
    QV_TRY(resolve_map(r.headers, vars, strict, "header"));
    if (r.body) {
        QV_TRY(resolve_field(r.body->content, vars, strict, [] { return "body"; }));
        QV_TRY(resolve_field(r.body->file_path, vars, strict, [] { return "body file path"; }));
        for (auto& part : r.body->parts) {
            auto label = [&] { return fmt::format("body part {}", part.name); };
            QV_TRY(resolve_field(part.value, vars, strict, label));
            QV_TRY(resolve_field(part.file_path, vars, strict, label));
            QV_TRY(resolve_field(part.file_name, vars, strict, label));
        }
    }
    if (r.grpc) {
        QV_TRY(resolve_field(r.grpc->message, vars, strict, [] { return "grpc message"; }));
        for (std::size_t i = 0; i < r.grpc->messages.size(); ++i) {
            QV_TRY(resolve_field(r.grpc->messages[i], vars, strict,
                                 [&] { return fmt::format("grpc message {}", i + 1); }));
        }
    }
    if (r.graphql) {
        QV_TRY(resolve_field(r.graphql->query, vars, strict, [] { return "graphql query"; }));
        QV_TRY(
            resolve_field(r.graphql->variables, vars, strict, [] { return "graphql variables"; }));
    }
    if (r.mcp) {
        QV_TRY(resolve_field(r.mcp->tool, vars, strict, [] { return "mcp tool"; }));
        QV_TRY(resolve_field(r.mcp->arguments, vars, strict, [] { return "mcp arguments"; }));
    }
    return {};
}

#undef QV_TRY

std::filesystem::path canonical_or_lexical(const std::filesystem::path& path) {
    std::error_code error;
    // Follows symbolic links in the part of the path that exists and accepts a missing tail, so a
    // link that leads out of the root shows up in the result. When this fails, the path is only
    // normalised as text.
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return path.lexically_normal();
    return canonical;
}

// Compares component by component, not as text: /work/application begins with the characters of
// /work/app but differs in its last component, so it lies outside. The root itself counts as
// inside. Both paths must be normalised beforehand, since ".." is compared like any other name.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

std::expected<void, EngineError> confine(const std::optional<std::string>& written,
                                         const std::optional<std::string>& resolved,
                                         const std::filesystem::path& root,
                                         std::string_view field) {
    // Only a path that held a placeholder is checked; one written out in full may point outside
    // the root.
    if (!written || !resolved || !has_placeholder(*written)) return {};
    std::filesystem::path path(*resolved);
    // With root /work and dir "../etc", the text "{{dir}}/a.json" becomes /work/../etc/a.json,
    // which normalises to /etc/a.json if no links are involved, and is refused.
    if (path.is_relative()) path = root / path;
    if (lies_inside(canonical_or_lexical(path), canonical_or_lexical(root))) return {};
    return std::unexpected(EngineError::body(fmt::format(
        "{}: the path '{}' came from a variable and lies outside the workspace root — only "
        "files inside the workspace can be sent from a substituted path",
        field, *resolved)));
}

}  // namespace

schema::Environment with_vars(const schema::Environment& environment,
                              std::map<std::string, std::string> extra) {
    schema::Environment merged = environment;
    // The map is this function's own copy, so its values can be moved out; for a name in both, the
    // extra value wins.
    for (auto& [name, value] : extra)
        merged.variables.insert_or_assign(name, std::move(value));
    return merged;
}

std::expected<schema::Request, EngineError> resolve(const schema::Request& request,
                                                    const schema::Environment& environment,
                                                    bool strict) {
    // Works on a copy, so on an error the caller's request is untouched and the half-filled copy
    // is dropped.
    schema::Request resolved = request;
    if (auto done = resolve_fields(resolved, environment.variables, strict); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return resolved;
}

std::expected<void, EngineError> resolve_in_place(schema::Request& request,
                                                  const schema::Environment& environment,
                                                  bool strict) {
    // On an error the request may be left partly substituted, so it must not be taken for either
    // the written or the resolved form.
    return resolve_fields(request, environment.variables, strict);
}

void absolutize_path(const std::filesystem::path& root, std::string& path) {
    const std::filesystem::path written(path);
    if (written.is_absolute()) return;
    // Paths are UTF-8 texts throughout; the join keeps the bytes as they are.
    path = (root / written).string();
}

void absolutize_body_paths(schema::Request& request,
                           const std::optional<std::filesystem::path>& root) {
    // Without a root the paths stay as they are.
    if (!root || !request.body) return;
    if (request.body->file_path) absolutize_path(*root, *request.body->file_path);
    for (auto& part : request.body->parts) {
        if (part.file_path) absolutize_path(*root, *part.file_path);
    }
}

std::expected<void, EngineError> confine_substituted_paths(
    const schema::Request& written, const schema::Request& resolved,
    const std::optional<std::filesystem::path>& root) {
    if (!written.body || !resolved.body) return {};
    std::error_code error;
    // Without a root the working directory is the boundary. If the boundary cannot be found, a
    // request with a body gets an error even when it names no file.
    const std::filesystem::path boundary =
        root ? std::filesystem::absolute(*root, error) : std::filesystem::current_path(error);
    if (error) {
        return std::unexpected(EngineError::body(
            "cannot tell where the workspace root is, so a substituted file path cannot be "
            "checked"));
    }
    if (auto done =
            confine(written.body->file_path, resolved.body->file_path, boundary, "body file path");
        !done) {
        return done;
    }
    const auto& parts = written.body->parts;
    // Parts are paired by position, which works because resolution keeps their number and order.
    for (std::size_t i = 0; i < parts.size() && i < resolved.body->parts.size(); ++i) {
        if (auto done = confine(parts[i].file_path, resolved.body->parts[i].file_path, boundary,
                                fmt::format("body part {}", parts[i].name));
            !done) {
            return done;
        }
    }
    return {};
}

}  // namespace quorvel::engine
