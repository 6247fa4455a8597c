/*
 * Carries out HTTP requests for scripts and gives replies as JSON text, one at a time through
 * do_fetch or several at once through ScriptFetches. Both check the options with fetch_request,
 * share fetch_client and write the reply with fetch_outcome. ScriptFetches::start returns a
 * promise and files its resolve and reject functions under the exchange's id; run() collects
 * finished exchanges and settles their promises. The JavaScript context must outlive the
 * ScriptFetches object, whose destructor frees values through it.
 */
#include "script/script_fetch.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <vector>

#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::script {
namespace {

using Json = nlohmann::ordered_json;

struct Opts {
    std::string method = "GET";
    std::map<std::string, std::string> headers;  // sent in ascending byte order of names
    std::optional<std::string> body;
};

// Makes a complete reply text, not a bare message: the script's `fetch` finds `__error` in it and
// throws.
std::string failure(std::string_view message) {
    Json out = Json::object();
    out["__error"] = message;
    return text::compact_json(out);
}

std::string invalid_type(const Json& value, std::string_view expected, std::string_view where) {
    return fmt::format("invalid type: {}, expected {} for `{}` in struct Opts",
                       text::json_kind_phrase(value), expected, where);
}

// Parses the options, refusing a member given twice at any depth (the
// general reader would keep the last one silently).
[[nodiscard]] std::expected<Json, std::string> parse_unique(std::string_view options) {
    // A stack with one set of names for each object still open. {"a":{"x":1},"b":{"x":2}} passes,
    // because the two x names fall in different sets; {"a":{"x":1,"x":2}} records x as a
    // duplicate.
    std::vector<std::set<std::string>> seen;
    std::optional<std::string> duplicate;
    const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) seen.emplace_back();
        if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
        if (event == Json::parse_event_t::key && !seen.empty() && !duplicate) {
            const auto& key = parsed.get_ref<const std::string&>();
            // Only the first duplicate is recorded. Parsing goes on, so a syntax error later in
            // the text is still found, and it is reported in preference to the duplicate.
            if (!seen.back().insert(key).second) duplicate = key;
        }
        return true;
    };
    // The final false turns exceptions off; malformed text yields a discarded value instead.
    Json value = Json::parse(options.begin(), options.end(), check, false);
    if (value.is_discarded()) {
        auto parsed = text::parse_json(options);  // for the reader's own message
        return std::unexpected(parsed ? std::string("invalid JSON") : parsed.error());
    }
    if (duplicate)
        return std::unexpected(fmt::format("duplicate field `{}` in struct Opts", *duplicate));
    return value;
}

[[nodiscard]] std::expected<Opts, std::string> read_opts(std::string_view options) {
    Opts opts;
    // Blank options mean the defaults: a GET without headers or body.
    if (text::trim(options).empty()) return opts;
    auto parsed = parse_unique(options);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) {
        return std::unexpected(
            fmt::format("invalid type: {}, expected struct Opts", text::json_kind_phrase(*parsed)));
    }
    for (const auto& [name, value] : parsed->items()) {
        // An explicit null counts as absent and leaves the default in place. Names other than the
        // three handled below are ignored.
        if (value.is_null()) continue;
        if (name == "method") {
            if (!value.is_string()) return std::unexpected(invalid_type(value, "a string", name));
            opts.method = value.get<std::string>();
        } else if (name == "headers") {
            if (!value.is_object()) return std::unexpected(invalid_type(value, "a map", name));
            for (const auto& [header, text] : value.items()) {
                if (!text.is_string()) {
                    return std::unexpected(
                        invalid_type(text, "a string", fmt::format("headers.{}", header)));
                }
                // Names are compared byte by byte, so "Accept" and "accept" stay two separate
                // entries.
                opts.headers[header] = text.get<std::string>();
            }
        } else if (name == "body") {
            if (!value.is_string()) return std::unexpected(invalid_type(value, "a string", name));
            opts.body = value.get<std::string>();
        }
    }
    return opts;
}

// RFC 9110 token characters.
bool is_method(std::string_view method) {
    if (method.empty()) return false;
    // Read as unsigned char so that bytes from 0x80 up do not turn negative in the comparisons.
    for (const unsigned char c : method) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) ==
                          std::string_view::npos)
            return false;
    }
    return true;
}

// Accepts tab and the bytes 0x20 to 0x7E; an empty value passes.
bool is_visible_value(std::string_view value) {
    for (const unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

}  // namespace

// Shared by do_fetch and all ScriptFetches objects, so its limits hold for both. The body limit,
// 64 << 20, is 67,108,864 bytes.
const protocol::http::PlainClient& fetch_client() {
    // A function-local static: concurrent first fetches build one client.
    static const protocol::http::PlainClient client(protocol::http::PlainClientOptions{
        .cookie_store = false,
        .connect_timeout = std::chrono::seconds(20),
        .total_timeout = std::chrono::seconds(20),
        .max_body_bytes = std::uint64_t{64} << 20,
        .max_redirects = 10,
    });
    return client;
}

// The error is a finished reply text made by failure(), so callers can hand it to the script as it
// is. The URL is copied without being checked here.
std::expected<protocol::http::PlainRequest, std::string> fetch_request(std::string_view url,
                                                                       std::string_view options) {
    auto opts = read_opts(options);
    if (!opts) return std::unexpected(failure(fmt::format("bad fetch options: {}", opts.error())));
    if (!is_method(opts->method))
        return std::unexpected(failure("bad method: invalid HTTP method"));

    protocol::http::PlainRequest request;
    request.method = opts->method;
    request.url = std::string(url);
    // Map keys are const, so the names are copied while the values can be moved.
    for (auto& [name, value] : opts->headers)
        request.headers.emplace_back(name, std::move(value));
    request.body = std::move(opts->body);
    return request;
}

// A failed exchange still yields reply text, with `__error`; nullopt means just one thing, that
// the reply would exceed max_bytes.
std::optional<std::string> fetch_outcome(protocol::http::PlainExchanges::Outcome outcome,
                                         std::size_t max_bytes) {
    if (!outcome) return failure(outcome.error().text);
    const auto& response = *outcome;
    std::map<std::string, std::string> sorted;
    // Lower-casing lets scripts look headers up by one spelling. When a name repeats, the last
    // value replaces the earlier ones. A value with bytes outside the visible range becomes an
    // empty string, so its name still shows.
    for (const auto& [name, value] : response.headers)
        sorted[text::to_lower_ascii(name)] = is_visible_value(value) ? value : std::string();
    // The ordered JSON object keeps insertion order, so filling it from the map lists the headers
    // by ascending name.
    Json headers = Json::object();
    for (auto& [name, value] : sorted)
        headers[name] = std::move(value);

    // Written in place rather than through a JSON value: the body is the
    // bulk of the text, and escaping may make it six times its size, so its
    // size is known before anything is copied.
    std::string head = fmt::format(R"({{"status":{},"headers":)", response.status);
    text::append_compact_json(head, headers);
    head += R"(,"body":)";
    const std::size_t body_size = text::json_string_size(response.body);
    // The added 1 is the closing brace. Testing the body size by itself first rejects an oversized
    // body before its size enters the sum.
    if (body_size > max_bytes || head.size() + body_size + 1 > max_bytes) return std::nullopt;
    std::string out;
    out.reserve(head.size() + body_size + 1);
    out += head;
    text::append_json_string(out, response.body);  // invalid UTF-8 becomes U+FFFD
    out += '}';
    return out;
}

// Blocks until the exchange ends. The dereference relies on the default max_bytes, given at the
// declaration, being too large for fetch_outcome to return nullopt.
std::string do_fetch(std::string_view url, std::string_view options,
                     std::optional<std::chrono::steady_clock::time_point> deadline) {
    auto request = fetch_request(url, options);
    if (!request) return std::move(request.error());
    return *fetch_outcome(fetch_client().send(*request, deadline));
}

ScriptFetches::ScriptFetches(JSContext* context, std::chrono::steady_clock::time_point deadline,
                             std::size_t memory_bytes)
    : context_(context), deadline_(deadline), memory_bytes_(memory_bytes) {}

ScriptFetches::~ScriptFetches() {
    // Done before the functions are released. Promises still waiting are not settled; their
    // functions are just freed.
    exchanges_.reset();  // cancels the exchanges still running
    for (auto& [id, functions] : waiting_)
        release(context_, functions);
}

JSValue ScriptFetches::start(std::string_view url, std::string_view options) {
    JSValue functions[2];
    // Both functions are now owned here and must be released exactly once: by settle_value, by the
    // catch below, or by the destructor through waiting_.
    const JSValue promise = JS_NewPromiseCapability(context_, functions);
    if (JS_IsException(promise)) return promise;
    const Settle settle{functions[0], functions[1]};
    try {
        auto request = fetch_request(url, options);
        if (!request) {
            // The promise is resolved, not rejected, with the error text; the script's `fetch`
            // does the throwing.
            settle_text(settle, request.error());
            return promise;
        }
        // Made at the first valid request, so run() can return at once for a script that has
        // fetched nothing.
        if (!exchanges_) exchanges_.emplace(fetch_client());
        waiting_.emplace(exchanges_->start(*request, deadline_), settle);
        return promise;
    } catch (const std::bad_alloc&) {
        // The engine's values are let go before the failure goes on.
        release(context_, settle);
        JS_FreeValue(context_, promise);
        throw;
    }
}

// True while at least one started fetch has not been settled.
bool ScriptFetches::busy() const {
    return !waiting_.empty();
}

void ScriptFetches::run(std::chrono::steady_clock::time_point until) {
    if (!exchanges_) return;
    for (auto& finished : exchanges_->run(until)) {
        const auto found = waiting_.find(finished.id);
        // An exchange can lack an entry: if waiting_.emplace ran out of memory in start(), the
        // exchange had already begun.
        if (found == waiting_.end()) continue;
        // Copied and erased before settling, because settle releases the functions and the
        // destructor would free them again if they were still listed.
        const Settle functions = found->second;
        waiting_.erase(found);
        settle(functions, std::move(finished.outcome));
    }
}

void ScriptFetches::settle(Settle functions, protocol::http::PlainExchanges::Outcome outcome) {
    // Noted now, because the outcome is moved away before the size is needed for the message.
    const std::size_t body_bytes = outcome ? outcome->body.size() : 0;
    // The body goes with the outcome once its text is written, before the
    // script's own copy of the text is made.
    auto text = fetch_outcome(std::move(outcome), memory_bytes_);
    std::optional<JSValue> value;
    if (text) value = held_by_script(*text);
    // Reached when the text exceeds the limit, the engine cannot hold it, or the trial parse
    // fails. The large text is freed before the short error reply is made.
    if (!value) {
        text.reset();
        settle_text(functions,
                    failure(fmt::format("out of memory: the response body of {} bytes cannot be "
                                        "read into the script, whose memory is limited to {} bytes "
                                        "and must hold both the reply's text and the body read "
                                        "from it",
                                        body_bytes, memory_bytes_)));
        return;
    }
    settle_value(functions, *value);
}

std::optional<JSValue> ScriptFetches::held_by_script(const std::string& text) {
    const auto refused = [&](JSValue made) -> std::optional<JSValue> {
        // Taking the pending exception clears it from the context, so that it does not surface in
        // a later, unrelated call.
        JS_FreeValue(context_, JS_GetException(context_));
        JS_FreeValue(context_, made);
        return std::nullopt;
    };
    JSValue value = JS_NewStringLen(context_, text.data(), text.size());
    if (JS_IsException(value)) return refused(JS_UNDEFINED);
    // The script's `fetch` reads the text with JSON.parse, which needs room
    // for the body beside the text. A large reply is read once here the way
    // JSON.parse reads it (that value then let go), so that a reply the
    // script could not read fails with its size named rather than with the
    // engine's bare out-of-memory error inside the script.
    if (text.size() < memory_bytes_ / 16) return value;
    std::size_t length = 0;
    const char* chars = JS_ToCStringLen(context_, &length, value);
    if (!chars) return refused(value);
    const JSValue parsed = JS_ParseJSON(context_, chars, length, "fetch");
    // Freed before the result is examined, so both outcomes release it once.
    JS_FreeCString(context_, chars);
    if (JS_IsException(parsed)) return refused(value);
    JS_FreeValue(context_, parsed);
    return value;
}

// If the string cannot be made, settle_value receives the exception marker and rejects the
// promise.
void ScriptFetches::settle_text(Settle functions, std::string_view text) {
    JSValue value = JS_NewStringLen(context_, text.data(), text.size());
    settle_value(functions, value);
}

// Takes ownership of both `value` and `functions`; the caller must not use or free them
// afterwards.
void ScriptFetches::settle_value(Settle functions, JSValue value) {
    const bool made = !JS_IsException(value);
    // Swaps the exception marker for the thrown value itself, which reject then receives as its
    // argument.
    if (!made) value = JS_GetException(context_);
    // JS_Call does not take over its arguments, so `value` is freed separately from the call's
    // result. Resolving queues the script's continuation as a job; it does not run inside this
    // call.
    JS_FreeValue(context_, JS_Call(context_, made ? functions.resolve : functions.reject,
                                   JS_UNDEFINED, 1, &value));
    JS_FreeValue(context_, value);
    release(context_, functions);
}

void ScriptFetches::release(JSContext* context, Settle functions) {
    JS_FreeValue(context, functions.resolve);
    JS_FreeValue(context, functions.reject);
}

}  // namespace quorvel::engine::script
