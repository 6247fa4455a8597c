/*
 * Puts a credential on a request in the place an inject rule names, letting values the request
 * already has win. choose_inject picks the rule and validate_inject checks that it fits the
 * request. For headers, queries and cookies, place stores the template with its placeholders still
 * in it, and yield_to_url_query later takes a query parameter back if the URL has its own. For
 * bodies, inject_body fills the template itself and edits the JSON text that body_slot finds. The
 * functions share no state beyond the request they are given.
 */
#include "auth/placement.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "protocol/http/url_serialization.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::auth {
namespace {

// A missing body, or one without a kind, counts as neither and can take JSON.
bool multipart_or_file(const schema::Request& request) {
    return request.body && request.body->kind &&
           (*request.body->kind == schema::BodyKind::multipart ||
            *request.body->kind == schema::BodyKind::file);
}

// The JSON text slot of the request's protocol, defaults filled in.
[[nodiscard]] std::expected<std::string*, EngineError> body_slot(schema::Request& request) {
    const auto traits = protocol::protocol_traits(request.protocol);
    if (traits.call_json) {
        // The pointer leads into the request itself, so what inject_body writes through it changes
        // the request. A null pointer means the request lacks the call its protocol needs; an
        // empty optional means the call is there without JSON text, which becomes "{}".
        std::optional<std::string>* slot = traits.call_json(request);
        if (!slot) {
            return std::unexpected(EngineError::auth(
                fmt::format("request '{}' is {} but has no {} call to inject into", request.name,
                            traits.label, schema::name_of(request.protocol))));
        }
        if (!*slot) *slot = "{}";
        return &**slot;
    }
    // Only a request without a body gets this JSON default. An existing body keeps its content
    // type, whatever that is.
    if (!request.body) request.body = schema::Body{"application/json", "{}", {}, {}, {}};
    if (multipart_or_file(request)) {
        return std::unexpected(EngineError::auth(
            fmt::format("request '{}' has a multipart/file body — cannot inject the token into it",
                        request.name)));
    }
    return &request.body->content;
}

}  // namespace

schema::AuthInject choose_inject(const std::optional<schema::AuthInject>& request_rule,
                                 const schema::AuthProvider& provider) {
    // A rule is taken whole: fields are not mixed between the request's rule and the provider's.
    if (request_rule) return *request_rule;
    if (provider.inject) return *provider.inject;
    return schema::AuthInject{schema::InjectTarget::header, "Authorization", "Bearer {{token}}"};
}

std::expected<void, EngineError> validate_inject(const schema::Request& request,
                                                 const schema::AuthInject& rule,
                                                 std::string_view provider) {
    // Must come before the name test, since a variable target needs no name.
    if (rule.target == schema::InjectTarget::variable) return {};
    if (text::trim(rule.name).empty()) {
        const bool body = rule.target == schema::InjectTarget::body;
        return std::unexpected(EngineError::auth(fmt::format(
            "auth provider '{}': the {} injection needs a name{}", provider,
            schema::name_of(rule.target), body ? " (a JSON path such as `auth.token`)" : "")));
    }
    if (rule.target != schema::InjectTarget::body) return {};
    if (const auto traits = protocol::protocol_traits(request.protocol);
        traits.exchange == protocol::Exchange::duplex) {
        return std::unexpected(EngineError::auth(fmt::format(
            "auth provider '{}' injects the token into the JSON body, but request '{}' is a "
            "{} session with no body — use a header/query/cookie or `variable` target",
            provider, request.name, traits.label)));
    }
    // body_slot makes the same test, but its message can't name the provider or suggest another
    // target.
    if (multipart_or_file(request)) {
        return std::unexpected(EngineError::auth(fmt::format(
            "auth provider '{}' injects the token into the JSON body, but request '{}' has a "
            "multipart/file body — use a header/query/cookie or `variable` target",
            provider, request.name)));
    }
    return {};
}

void merge_cookie(std::string& cookie_value, std::string_view name, std::string_view pair) {
    // This view points into cookie_value, so the string is changed only after the loop is done
    // with it.
    std::string_view rest = cookie_value;
    while (true) {
        const auto semicolon = rest.find(';');
        const std::string_view piece = text::trim_start(rest.substr(0, semicolon));
        // The size test keeps the index in range, and the "=" test stops a name from matching a
        // longer one. In "a=1; sid=x" the name "sid" is found in the second piece, while "si" is
        // not, because the character after it is "d".
        if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=') {
            return;
        }
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    cookie_value.append("; ");
    cookie_value.append(pair);
}

bool place(schema::Request& request, const schema::AuthInject& rule) {
    switch (rule.target) {
        case schema::InjectTarget::header:
            // Header names are case-insensitive on the wire: "authorization"
            // is already the request's Authorization, and sending both would
            // hand the server two credentials.
            if (engine::find_header_entry(request.headers, rule.name) != request.headers.end())
                return false;
            request.headers.emplace(rule.name, rule.template_);
            return true;
        case schema::InjectTarget::query:
            // try_emplace leaves an existing parameter alone and reports false, which is the
            // answer the caller needs.
            return request.query.try_emplace(rule.name, rule.template_).second;
        case schema::InjectTarget::cookie: {
            const std::string pair = rule.name + "=" + rule.template_;
            const auto it = engine::find_header_entry(request.headers, "Cookie");
            if (it == request.headers.end()) {
                request.headers.emplace("Cookie", pair);
            } else {
                merge_cookie(it->second, rule.name, pair);
            }
            return true;
        }
        case schema::InjectTarget::body:
        case schema::InjectTarget::variable:
            return false;
    }
    return false;
}

void yield_to_url_query(schema::Request& request, const std::string& placed_name) {
    // The query as the HTTP handler reads the URL when it appends the
    // request's own parameters: after the first "?", before any "#".
    const std::string_view url = request.url;
    // The fragment is cut off first, so a "?" inside it doesn't start a query: "/p#a?key=1" has
    // none, while "/p?key=1#a" gives "key=1".
    const std::string_view head = url.substr(0, url.find('#'));
    const auto question = head.find('?');
    if (question == std::string_view::npos) return;
    for (const auto& [name, value] : protocol::http::form_pairs_of(head.substr(question + 1))) {
        if (name == placed_name) {
            // Nothing here tells a placed parameter from the request's own, so callers must pass
            // only a name that place has added.
            request.query.erase(placed_name);
            return;
        }
    }
}

std::expected<void, EngineError> inject_body(schema::Request& request,
                                             const schema::AuthInject& rule,
                                             const schema::Environment& variables, bool strict) {
    // Substitution runs before body_slot, which may create a body or fill an empty slot, so a
    // failure here leaves the request as it was.
    auto value = engine::substitute_checked(rule.template_, variables.variables, strict, [&] {
        return fmt::format("auth inject body {}", rule.name);
    });
    if (!value) return std::unexpected(std::move(value.error()));

    auto slot = body_slot(request);
    if (!slot) return std::unexpected(std::move(slot.error()));
    std::string& slot_text = **slot;

    // A blank slot is read as an empty object, since blank text is not valid JSON. The view may
    // point into slot_text and must not be used once that is assigned.
    const std::string_view written =
        text::trim(slot_text).empty() ? std::string_view("{}") : std::string_view(slot_text);
    auto document = text::parse_json(written);
    if (!document) {
        return std::unexpected(EngineError::auth(
            fmt::format("auth body injection needs a JSON body (request '{}', path '{}'): {}",
                        request.name, rule.name, document.error())));
    }
    if (!document->is_object()) {
        return std::unexpected(EngineError::auth(
            fmt::format("auth body injection needs a JSON object body (request '{}'), got {}",
                        request.name, text::json_kind_phrase(*document))));
    }

    // Splits the path at each dot: "auth.token" gives "auth" and "token". There is no escape for a
    // dot, so a key that contains one can't be reached.
    std::vector<std::string_view> segments;
    for (std::string_view rest = rule.name;;) {
        const auto dot = rest.find('.');
        segments.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    // Walks down to the object that will hold the last segment. With {"a":1}, the path
    // "auth.token" and the value "t", the loop adds "auth" as an empty object and the result is
    // {"a":1,"auth":{"token":"t"}}. A path of one segment skips the loop and writes at the top
    // level.
    nlohmann::ordered_json* node = &*document;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (i > 0) prefix.push_back('.');
        prefix.append(segments[i]);
        const std::string key(segments[i]);
        auto it = node->find(key);
        if (it == node->end()) {
            // Adding a member can move its siblings in an ordered_json object, so node is taken
            // from the assignment's result and not from an earlier iterator.
            node = &((*node)[key] = nlohmann::ordered_json::object());
        } else if (it->is_object()) {
            node = &*it;
        } else {
            // The edits so far are in the parsed copy only, so the slot keeps its text when the
            // path is blocked.
            return std::unexpected(EngineError::auth(fmt::format(
                "auth body injection: '{}' in request '{}' is {} — cannot set '{}' inside it",
                prefix, request.name, text::json_kind_phrase(*it), rule.name)));
        }
    }
    const std::string last(segments.back());
    // A member that holds null counts as present too. Returning here also leaves the slot's own
    // formatting untouched.
    if (node->contains(last)) return {};
    (*node)[last] = *value;
    // The new text is built in full before the assignment replaces the characters that written may
    // point at.
    slot_text = written.find('\n') != std::string_view::npos ? text::pretty_json(*document)
                                                             : text::compact_json(*document);
    return {};
}

}  // namespace quorvel::engine::auth
