/*
 * Fills in the placeholders of a request and checks file paths that came out of them. Resolving a
 * copy and resolving in place share one pass over the request's texts, which spends a common size
 * budget as it goes. The path check compares the request as written with the resolved one, so a
 * caller that resolves in place must keep a copy of the written request for it.
 */
#include "quorvel/engine/placeholder/request_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "quorvel/engine/placeholder/placeholder_syntax.hpp"
#include "quorvel/engine/placeholder/request_texts.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine {
namespace {

// Changes `r` text by text, so after an error the texts handled earlier already hold their new
// values. The callback can only return a bool, so the error leaves it through `failed`.
[[nodiscard]] std::expected<void, EngineError> resolve_fields(schema::Request& r,
                                                              const VariableMap& vars,
                                                              bool strict) {
    std::optional<EngineError> failed;
    // The request's texts share one ceiling besides each text's own: what
    // the texts before this one hold (as they will be sent) is taken from
    // it. A text may always keep the size it was written with.
    std::size_t held = 0;
    for_each_placeholder_text(r, TextReader::substitution, [&](std::string& text, auto&& label) {
        // A text without a placeholder opening stays as it is, uncopied.
        if (text.find(kPlaceholderOpen) == std::string::npos) {
            held += text.size();
            return true;
        }
        // The comparison keeps the unsigned subtraction from wrapping once `held` has passed the
        // request's limit, which texts that keep their written size can bring about.
        const std::size_t left =
            held < kMaxRequestSubstitutedBytes ? kMaxRequestSubstitutedBytes - held : 0;
        auto ceiling = SubstitutionCeiling::for_text(text.size());
        // The shared remainder takes over only when it is tighter than the text's own ceiling.
        // With 10 bytes left, a text of 50 bytes still gets 50, so it may be substituted but not
        // grow.
        if (left < ceiling.bytes)
            ceiling = {std::max(left, text.size()), SubstitutionCeiling::Of::request};
        // The label is built only on an error.
        auto result =
            substitute_checked(text, vars, strict, label, EngineError::Scope::environment, ceiling);
        if (!result) {
            failed = std::move(result.error());
            // A refused or outgrown text says which request it belongs to;
            // the label already names the field.
            if (failed->kind() == EngineError::Kind::Body)
                failed->prefix_message(fmt::format("request '{}'", r.name));
            return false;
        }
        text = std::move(*result);
        // Counted after the replacement, so the budget follows the substituted size and not the
        // written one.
        held += text.size();
        return true;
    });
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

// Resolves symbolic links and `..` in the part of the path that exists, so a file that is not
// there yet can still be compared. If the file system reports an error, the path is tidied by its
// text alone.
std::filesystem::path canonical_or_lexical(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (error) return path.lexically_normal();
    return canonical;
}

// Compares whole components, so `/work2/a` is not inside `/work`, though the strings share a
// prefix. The root itself counts as inside.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A root written as `/work/` ends in an empty component, which would match no file name
        // below it.
        if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

[[nodiscard]] std::expected<void, EngineError> confine(const std::optional<std::string>& written,
                                                       const std::optional<std::string>& resolved,
                                                       const std::filesystem::path& root,
                                                       std::string_view field) {
    // Only a path whose written form held a placeholder is confined; one written out literally is
    // accepted wherever it points.
    if (!written || !resolved || !has_placeholder(*written)) return {};
    std::filesystem::path path(*resolved);
    if (path.is_relative()) path = root / path;
    // Both sides go through the same resolution, so a root reached through a symbolic link still
    // matches the files below it.
    if (lies_inside(canonical_or_lexical(path), canonical_or_lexical(root))) return {};
    return std::unexpected(EngineError::body(fmt::format(
        "{}: the path '{}' came from a variable and lies outside the workspace root — only "
        "files inside the workspace can be sent from a substituted path",
        field, *resolved)));
}

}  // namespace

// On a name present in both, the value from `extra` wins; the environment passed in is left as it
// was.
schema::Environment with_vars(const schema::Environment& environment, VariableMap extra) {
    schema::Environment merged = environment;
    for (auto& [name, value] : extra)
        merged.variables.insert_or_assign(name, std::move(value));
    return merged;
}

std::expected<schema::Request, EngineError> resolve(const schema::Request& request,
                                                    const schema::Environment& environment,
                                                    bool strict) {
    // Works on a copy, so the caller's request stays as written and can serve as the `written`
    // side of the path check.
    schema::Request resolved = request;
    if (auto done = resolve_fields(resolved, environment.variables, strict); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return resolved;
}

std::expected<void, EngineError> resolve_in_place(schema::Request& request,
                                                  const schema::Environment& environment,
                                                  bool strict) {
    return resolve_fields(request, environment.variables, strict);
}

std::expected<void, EngineError> confine_substituted_paths(
    const schema::Request& written, const schema::Request& resolved,
    const std::optional<std::filesystem::path>& root) {
    if (!written.body || !resolved.body) return {};
    std::error_code error;
    // Without a root the current directory is the boundary. It is made absolute because relative
    // file paths are joined to it.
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
    // Parts are paired by index, so both requests must list the same parts in the same order. The
    // second bound keeps the index within the resolved list.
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
