/*
 * Sends HTTP requests for callers who read the response as bytes, either one blocking request at a
 * time or as a set of exchanges driven together on one libcurl multi handle. Both ways turn the
 * request into a PreparedRequest, let an Exchange take it hop by hop, and convert the result to a
 * PlainResponse or PlainClientError in State::outcome. State is shared by a client and the
 * exchange sets made from it, and lends each set a multi handle for its lifetime. A caller of a
 * set starts its requests, then calls run repeatedly for as long as busy is true.
 */
#include "quorvel/engine/protocol/http/plain_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "protocol/http/client_state.hpp"
#include "protocol/http/exchange.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/base/time_left.hpp"
#include "quorvel/engine/protocol/http/cookie_jar.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"

namespace quorvel::engine::protocol::http {

namespace {

// A maximum of 0 also turns following off. With following left on, redirect_policy would answer
// too_many for the first redirect, because the one URL already requested exceeds 0.
std::shared_ptr<ClientState> plain_state(const PlainClientOptions& options) {
    auto state = std::make_shared<ClientState>();
    state->follow_redirects = options.max_redirects > 0;
    state->max_redirects = options.max_redirects;
    state->os_trust_store = true;
    // Read once per client: later changes to the environment do not reach a client that has
    // already sent.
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
    // The multi handles of finished exchange sets, each keeping the
    // connections its transfers opened for the next set.
    std::mutex multi_mutex;
    // Guarded by multi_mutex. A handle in this list has no easy handles attached and belongs to
    // the State until acquire_multi takes it out.
    std::vector<CURLM*> idle_multis;

    explicit State(PlainClientOptions given) : options(std::move(given)) {}
    // The raw handles in idle_multis need a single owner; a second State holding them would clean
    // each one up twice.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Cleaning up the pooled handles is enough: a set that has borrowed one also holds a
    // shared_ptr to this State, so the State cannot end before the handle is back.
    ~State() {
        for (CURLM* multi : idle_multis)
            curl_multi_cleanup(multi);
    }

    // If building the client throws, call_once leaves the flag unset and the next call tries
    // again.
    HttpClient& http() {
        std::call_once(made, [this] { client.emplace(plain_state(options)); });
        return *client;
    }

    // Reuses the handle returned last, or makes a new one when the pool is empty. The result is
    // null when libcurl cannot make one, which PlainExchanges::start checks for.
    CURLM* acquire_multi() {
        {
            // The lock covers the pool only and is dropped before libcurl is set up, so a slow
            // creation does not hold up other sets.
            const std::lock_guard lock(multi_mutex);
            if (!idle_multis.empty()) {
                CURLM* multi = idle_multis.back();
                idle_multis.pop_back();
                return multi;
            }
        }
        ensure_curl_initialised();
        return curl_multi_init();
    }
    // The handle must not be null and must have had its easy handles removed, since another set
    // may take it at once.
    void release_multi(CURLM* multi) {
        const std::lock_guard lock(multi_mutex);
        idle_multis.push_back(multi);
    }

    // The request as one exchange sends it, with the time left to it.
    PreparedRequest prepared(const PlainRequest& request,
                             std::optional<std::chrono::steady_clock::time_point> deadline) const {
        using Clock = std::chrono::steady_clock;
        // The tighter limit wins: with a total timeout of 30000 ms and a deadline 5000 ms away,
        // the request gets 5000 ms.
        auto left = options.total_timeout;
        if (deadline)
            left = std::min(left, std::chrono::milliseconds(ms_left(*deadline, Clock::now())));
        PreparedRequest prepared;
        prepared.method = request.method;
        prepared.url = request.url;
        prepared.headers = request.headers;
        prepared.body = request.body;
        prepared.as_signed = request.as_signed;
        prepared.timeout_ms = static_cast<std::uint64_t>(left.count());
        return prepared;
    }

    ExchangeInput input(PreparedRequest prepared) {
        // A plain request has no schema::Request behind it, so every input gets this one empty
        // record; being static, it stays valid after input returns.
        static const schema::Request kNoRecord{};
        ExchangeInput input{http(), std::move(prepared), kNoRecord, 0, {}};
        input.bytes_only = true;  // the plain client's callers read bytes
        return input;
    }

    // The exchange's outcome in the plain client's terms; `ended` is the
    // exchange whose hop failed, when one did.
    PlainExchanges::Outcome outcome(std::expected<EngineResponse, EngineError> exchanged,
                                    const Exchange* ended = nullptr) const {
        // The text has three sources: our own wording for an outgrown body, the bare message for
        // an Http error, and the display form for other kinds. Without `ended` the first cannot be
        // chosen and the broke-off flag is false.
        if (!exchanged) {
            const EngineError& error = exchanged.error();
            // The exchange's own text for an outgrown body names a request
            // setting the plain client does not have.
            std::string text = ended && ended->outgrew_ceiling()
                                   ? fmt::format("response body exceeds the limit of {} bytes",
                                                 options.max_body_bytes)
                               : error.kind() == EngineError::Kind::Http ? error.message()
                                                                         : error.display();
            return std::unexpected(
                PlainClientError{std::move(text), ended && ended->broke_off_in_body()});
        }
        PlainResponse response;
        response.status = exchanged->status;
        // Looked up from the status, not taken from the server's status line, so a status outside
        // the table gives an empty reason.
        response.reason = std::string(reason_phrase(response.status));
        response.headers = std::move(exchanged->header_list);
        response.body = std::move(exchanged->body);  // as received: the input is bytes_only
        return response;
    }
};

PlainClient::PlainClient(PlainClientOptions options)
    : state_(std::make_shared<State>(std::move(options))) {}

std::expected<PlainResponse, PlainClientError> PlainClient::send(
    const PlainRequest& request,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
    Exchange exchange(state_->input(state_->prepared(request, deadline)));
    auto exchanged = exchange.run();
    // The exchange has to outlive this call, because outcome asks it how a failed hop ended.
    return state_->outcome(std::move(exchanged), &exchange);
}

// A started request sits in `running` while a hop of it is in the multi handle, or in `ready` when
// it ended in start; run moves its outcome out to the caller.
struct PlainExchanges::Impl {
    struct Running {
        Id id;
        // Held by pointer, so the Exchange keeps its address when the vector moves its Running
        // entries.
        std::unique_ptr<Exchange> exchange;
        CURL* handle = nullptr;  // while its hop is in the multi handle
    };

    // Keeps the State alive until the destructor has given the multi handle back.
    std::shared_ptr<PlainClient::State> client;
    // Null when libcurl could not make one; start then fails each request without launching it.
    CURLM* multi = nullptr;
    std::vector<Running> running;
    std::vector<Finished> ready;  // ended before any transfer
    Id next = 1;

    // Puts the exchange's next hop into the multi handle; the outcome when
    // it ends there instead.
    std::optional<Outcome> launch(Running& run) {
        auto handle = run.exchange->next_hop();
        if (!handle) return client->outcome(std::unexpected(std::move(handle.error())));
        if (curl_multi_add_handle(multi, *handle) != CURLM_OK)
            return std::unexpected(PlainClientError{"libcurl could not start the transfer"});
        // Set only after the add succeeded, so a non-null handle means it is in the multi handle.
        // The destructor relies on this to know what to remove.
        run.handle = *handle;
        return std::nullopt;
    }

    // What a hop's end means for its exchange: its outcome, or none when the
    // next hop is under way.
    std::optional<Outcome> hop_ended(Running& run, CURLcode rc) {
        // Taken out before the exchange moves on, because curl_multi_add_handle refuses an easy
        // handle that still belongs to a multi handle.
        curl_multi_remove_handle(multi, run.handle);
        run.handle = nullptr;
        // An error ends the exchange, false means its response is complete, and true asks for
        // another hop, such as after a redirect.
        auto more = run.exchange->hop_done(rc);
        if (!more) {
            return client->outcome(std::unexpected(std::move(more.error())), run.exchange.get());
        }
        if (!*more) return client->outcome(run.exchange->response());
        return launch(run);
    }
};

PlainExchanges::PlainExchanges(const PlainClient& client) : impl_(std::make_unique<Impl>()) {
    impl_->client = client.state_;
    impl_->multi = impl_->client->acquire_multi();
}

// Exchanges still running are dropped without an outcome. The order matters: easy handles leave
// the multi handle, then their exchanges are destroyed, and only then does the emptied multi
// handle return to the pool.
PlainExchanges::~PlainExchanges() {
    for (auto& run : impl_->running) {
        if (run.handle) curl_multi_remove_handle(impl_->multi, run.handle);
    }
    impl_->running.clear();  // the handles go back to the client's pool
    if (impl_->multi) impl_->client->release_multi(impl_->multi);
}

// Returns an id even when the request fails at once; that failure waits in `ready` for the next
// run. The transfer itself advances only inside run.
PlainExchanges::Id PlainExchanges::start(
    const PlainRequest& request, std::optional<std::chrono::steady_clock::time_point> deadline) {
    Impl& impl = *impl_;
    const Id id = impl.next++;
    if (!impl.multi) {
        impl.ready.push_back(
            {id, std::unexpected(PlainClientError{"libcurl could not make a multi handle"})});
        return id;
    }
    Impl::Running run{id, std::make_unique<Exchange>(
                              impl.client->input(impl.client->prepared(request, deadline)))};
    if (auto ended = impl.launch(run)) {
        impl.ready.push_back({id, std::move(*ended)});
        return id;
    }
    impl.running.push_back(std::move(run));
    return id;
}

// Outcomes waiting in `ready` count too, so a caller looping on busy also collects the requests
// that failed in start.
bool PlainExchanges::busy() const {
    return !impl_->running.empty() || !impl_->ready.empty();
}

// Returns once at least one exchange has ended, `until` has passed, or nothing is running, so the
// result can be empty. Outcomes already waiting are returned at once, without driving the
// transfers. Otherwise even an `until` in the past gets one pass of curl_multi_perform.
std::vector<PlainExchanges::Finished> PlainExchanges::run(
    std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    Impl& impl = *impl_;
    std::vector<Finished> done = std::move(impl.ready);
    // A moved-from vector has no guaranteed contents; clearing it keeps old outcomes from being
    // reported again.
    impl.ready.clear();
    while (done.empty() && !impl.running.empty()) {
        int still = 0;
        curl_multi_perform(impl.multi, &still);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(impl.multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message does not outlive the handle's removal.
            CURL* handle = message->easy_handle;
            const CURLcode rc = message->data.result;
            const auto run =
                std::find_if(impl.running.begin(), impl.running.end(),
                             [&](const Impl::Running& r) { return r.handle == handle; });
            if (run == impl.running.end()) continue;
            // No outcome means the next hop was launched: the entry stays in `running` under its
            // new handle, and the next curl_multi_perform drives it.
            if (auto ended = impl.hop_ended(*run, rc)) {
                done.push_back({run->id, std::move(*ended)});
                impl.running.erase(run);
            }
        }
        // Tested after the queue is drained, so exchanges that finished in the same pass are
        // returned together.
        if (!done.empty()) break;
        const auto now = Clock::now();
        if (now >= until) break;
        // Woken by any transfer's activity; at least once a second, so that
        // libcurl's own timers run.
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                                   std::chrono::milliseconds(1000));
        // Rounding up keeps the wait at 1 ms or more, so the loop does not spin just before
        // `until`: 0.3 ms left waits 1 ms, 2500 ms left waits 1000.
        curl_multi_poll(impl.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    return done;
}

// The first match wins, so of several set-cookie headers only the first is seen. The view points
// into this response's headers and is valid only while they are unchanged.
std::optional<std::string_view> PlainResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (engine::equals_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
}

// The pairs a="1 2" and b="&" give "a=1+2&b=%26".
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair adds at least its '=', so a non-empty `out` reliably means that a pair came
        // before, even one with an empty name.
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
    // Must stay sorted by status, because the binary search below depends on it.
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
    // The search finds the first entry not below the status, so 418 lands on 421 and 599 on the
    // end; both give an empty view.
    return it != end && it->status == status ? it->text : std::string_view{};
}

}  // namespace quorvel::engine::protocol::http
