#include "quorvel/engine/protocol/http/plain_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "protocol/http/client_state.hpp"
#include "protocol/http/exchange.hpp"
#include "quorvel/engine/core/header_lookup.hpp"
#include "quorvel/engine/protocol/http/cookie_jar.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"

namespace quorvel::engine::protocol::http {

namespace {

std::shared_ptr<ClientState> plain_state(const PlainClientOptions& options) {
    auto state = std::make_shared<ClientState>();
    state->follow_redirects = options.max_redirects > 0;
    state->max_redirects = options.max_redirects;
    state->os_trust_store = true;
    state->proxies = ProxyPlan::from_environment();
    state->body_ceiling = options.max_body_bytes;
    state->connect_timeout_ms = static_cast<long>(options.connect_timeout.count());
    if (options.cookie_store) state->jar = CookieJar::create();
    return state;
}

}  // namespace

// The connection state, and the proxy environment read into it, are made by
// the first send, so an Engine that never fetches never pays for them. Copies
// share one State, so they share that first send's client too; call_once
// makes it safe when several threads send first at the same time.
struct PlainClient::State {
    PlainClientOptions options;
    std::once_flag made;
    std::optional<HttpClient> client;

    HttpClient& http() {
        std::call_once(made, [this] { client.emplace(plain_state(options)); });
        return *client;
    }
};

PlainClient::PlainClient(PlainClientOptions options)
    : state_(std::make_shared<State>(std::move(options))) {}

std::expected<PlainResponse, PlainClientError> PlainClient::send(
    const PlainRequest& request,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
    using Clock = std::chrono::steady_clock;
    auto left = state_->options.total_timeout;
    if (deadline) {
        const auto until =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        left = std::min(left, std::max(until, std::chrono::milliseconds(1)));
    }
    PreparedRequest prepared;
    prepared.method = request.method;
    prepared.url = request.url;
    prepared.headers = request.headers;
    prepared.body = request.body;
    prepared.as_signed = request.as_signed;
    prepared.timeout_ms = static_cast<std::uint64_t>(left.count());

    static const schema::Request kNoRecord{};
    bool broke_off_in_body = false;
    auto exchanged = run_exchange(ExchangeInput{.client = state_->http(),
                                                .prepared = std::move(prepared),
                                                .request = kNoRecord,
                                                .broke_off_in_body = &broke_off_in_body});
    if (!exchanged) {
        const auto* http = exchanged.error().get_if<EngineError::Http>();
        std::string text = http ? http->message : exchanged.error().display();
        // The exchange's own text names a request setting the plain client
        // does not have.
        if (text.starts_with("response body exceeds ")) {
            text = fmt::format("response body exceeds the limit of {} bytes",
                               state_->options.max_body_bytes);
        }
        return std::unexpected(PlainClientError{std::move(text), broke_off_in_body});
    }
    PlainResponse response;
    response.status = exchanged->status;
    response.reason = std::string(reason_phrase(response.status));
    response.headers = std::move(exchanged->header_list);
    response.body =
        exchanged->raw_body ? std::move(*exchanged->raw_body) : std::move(exchanged->body);
    return response;
}

std::optional<std::string_view> PlainResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (engine::equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

std::string_view reason_phrase(std::uint16_t status) {
    struct Phrase {
        std::uint16_t status;
        std::string_view text;
    };
    static constexpr Phrase kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    const auto* end = std::end(kPhrases);
    const auto* it =
        std::lower_bound(std::begin(kPhrases), end, status,
                         [](const Phrase& p, std::uint16_t s) { return p.status < s; });
    return it != end && it->status == status ? it->text : std::string_view{};
}

}  // namespace quorvel::engine::protocol::http
