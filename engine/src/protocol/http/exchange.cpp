#include "protocol/http/exchange.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "base/openssl_start.hpp"
#include "protocol/http/client_state.hpp"
#include "protocol/http/proxy_choice.hpp"
#include "protocol/http/redirects.hpp"
#include "protocol/http/response_reading.hpp"
#include "quorvel/engine/base/allocation_failure.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/base/time_left.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "text/header_text.hpp"

namespace quorvel::engine::protocol::http {
namespace {

using Clock = std::chrono::steady_clock;

EngineError http_error(std::string_view message) {
    return EngineError::http(redact_url_credentials(message));
}

// What one hop receives: the head's lines and the body, kept within the size
// limit while the rest of the transfer is read and dropped. Without a limit
// at or below the ceiling, a body that outgrows the ceiling ends the
// transfer instead.
struct HopSink {
    std::uint64_t limit = 0;  // 0: keep everything
    std::uint64_t ceiling = kBodyCeiling;
    std::string body;
    CURL* handle = nullptr;  // for the length the reply announces
    bool over_limit = false;
    bool over_ceiling = false;
    HeaderLines lines;
    bool head_done = false;
    bool interim = false;  // the head is a 1xx one: the response is still to come
    Clock::time_point head_at{};
    CallbackAllocation allocation;  // a callback could not keep what came

    void reset() {
        allocation = {};
        body.clear();
        over_limit = false;
        over_ceiling = false;
        lines.clear();
        head_done = false;
        interim = false;
    }

    bool final_head_done() const { return head_done && !interim; }

    // Both callbacks answer libcurl 0 (ending the transfer) when what came
    // cannot be kept; hop_done says why.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<HopSink*>(user);
        return sink->allocation.run(size_t{0}, [&] { return sink->take_body(data, size * count); });
    }

    // Room for the whole body at once when the reply announces its length
    // (within what is kept): grown piece by piece, the text would hold up
    // to twice the body, and three times while it moves. A coded body
    // announces its coded length, so it may still grow from there.
    void reserve_announced() {
        curl_off_t announced = -1;
        if (handle == nullptr ||
            curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
            announced <= 0)
            return;
        const std::uint64_t kept = limit == 0 || limit > ceiling ? ceiling : limit;
        body.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(announced), kept)));
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<HopSink*>(user);
        return sink->allocation.run(size_t{0},
                                    [&] { return sink->take_header(data, size * count); });
    }

    size_t take_body(const char* data, size_t n) {
        if (body.empty()) reserve_announced();
        if (limit == 0 || limit > ceiling) {
            if (n > ceiling - body.size()) {
                over_ceiling = true;
                return 0;  // libcurl ends the transfer with a write error
            }
            body.append(data, n);
        } else {
            const std::uint64_t room = body.size() < limit ? limit - body.size() : 0;
            const size_t keep = static_cast<size_t>(std::min<std::uint64_t>(room, n));
            body.append(data, keep);
            if (keep < n) over_limit = true;
        }
        return n;
    }

    size_t take_header(const char* data, size_t n) {
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new response head (an interim 1xx one came before).
            lines.clear();
            head_done = false;
            const std::size_t space = line.find(' ');
            interim = space != std::string_view::npos && space + 1 < line.size() &&
                      line[space + 1] == '1';
        } else if (line == "\r\n" || line == "\n") {
            head_done = true;
            head_at = Clock::now();
        } else if (!head_done) {
            if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
                lines.back().second += ' ';
                lines.back().second += text::trim_header_space(line);
            } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                // Room for a usual head at once rather than grown line by
                // line; no larger, as the list is kept with the response.
                if (lines.capacity() == 0) lines.reserve(8);
                lines.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(text::trim_header_space(line.substr(colon + 1))));
            }
        }
        return n;
    }
};

struct Probe {
    std::uint64_t dns_nanos = 0;
    std::uint64_t connect_nanos = 0;
    std::uint32_t dns_lookups = 0;
    std::uint32_t connects = 0;
};

struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeFree {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                     std::string_view::npos))
            return false;
    }
    return true;
}

bool is_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

[[nodiscard]] std::expected<std::unique_ptr<curl_slist, SlistFree>, EngineError> header_list(
    const PreparedRequest& request) {
    std::unique_ptr<curl_slist, SlistFree> list;
    const auto add = [&](const std::string& line) {
        list.reset(curl_slist_append(list.release(), line.c_str()));
    };
    bool has_content_type = false;
    bool has_accept = false;
    for (const auto& [name, value] : request.headers) {
        if (!is_header_name(name)) {
            return std::unexpected(http_error(fmt::format("invalid HTTP header name '{}'", name)));
        }
        if (!is_header_value(value)) {
            return std::unexpected(
                http_error(fmt::format("invalid value for HTTP header '{}'", name)));
        }
        if (engine::equals_ignoring_ascii_case(name, "content-type")) has_content_type = true;
        if (engine::equals_ignoring_ascii_case(name, "accept")) has_accept = true;
        // "Name;" is libcurl's way to send a header with an empty value.
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    // Never wait for a 100 Continue, and never let libcurl invent a form
    // content type for a body that has none.
    add("Expect:");
    if (request.body && !has_content_type) add("Content-Type:");
    // A signature covers the headers as they are: libcurl's own "Accept: */*"
    // would be one it does not.
    if (request.as_signed && !has_accept) add("Accept:");
    return list;
}

// A long option set only when the handle does not hold that value already.
void set_long(CURL* h, CURLoption option, std::optional<long>& held, long value) {
    if (held == value) return;
    curl_easy_setopt(h, option, value);
    held = value;
}

// Sets everything that may differ between two hops; a handle from the pool
// still holds the previous exchange's values, and what is known of them is
// not set again.
[[nodiscard]] std::expected<std::unique_ptr<curl_mime, MimeFree>, EngineError> configure_hop(
    PooledHandle& pooled, const ClientState& client, const PreparedRequest& request,
    curl_slist* headers, Clock::time_point start, std::optional<Clock::time_point> deadline) {
    CURL* h = pooled.handle;
    HandleOptions& held = pooled.options;
    const auto route = client.proxies.choose(request.url);
    // OpenSSL's system policy governs a TLS connection, and a multipart
    // body's random boundary comes from OpenSSL too.
    if (request.multipart || may_use_tls(request.url, route ? route->url : "")) {
        load_openssl_config();
    }
    std::unique_ptr<curl_mime, MimeFree> mime;
    if (held.url != request.url) {
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        held.url = request.url;
    }
    const bool posts = request.body || request.multipart;
    // The method options below leave the same state whatever came before,
    // so a plain GET after a plain GET sets none of them.
    const bool plain_get = !posts && request.method == "GET";
    if (!(plain_get && held.plain_get)) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (request.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (request.body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body->size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        } else if (request.multipart) {
            mime.reset(curl_mime_init(h));
            for (const auto& part : *request.multipart) {
                curl_mimepart* p = curl_mime_addpart(mime.get());
                curl_mime_name(p, part.name.c_str());
                curl_mime_data(p, part.data.data(), part.data.size());
                if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
                if (part.mime_type) curl_mime_type(p, part.mime_type->c_str());
            }
            curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        }
        if (request.method != "HEAD" && !(posts && request.method == "POST") && !plain_get) {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        held.plain_get = plain_get;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // The signed path is already in its one serialisation; libcurl must not
    // squash its dot segments again.
    set_long(h, CURLOPT_PATH_AS_IS, held.path_as_is, request.as_signed ? 1L : 0L);

    if (route || !held.no_proxy) {
        curl_easy_setopt(h, CURLOPT_PROXY, route ? route->url.c_str() : "");
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME,
                         route && route->username ? route->username->c_str() : nullptr);
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD,
                         route && route->password ? route->password->c_str() : nullptr);
        held.no_proxy = !route;
    }

    // HTTP/2 with prior knowledge over plain TCP: a kept connection fails the
    // next request on this libcurl, so each exchange gets its own.
    const bool h2c = client.http_version == schema::HttpVersion::http2 &&
                     url_parts(request.url).scheme == "http";
    set_long(h, CURLOPT_FORBID_REUSE, held.forbid_reuse, h2c ? 1L : 0L);

    long timeout_ms = 0;
    if (deadline) {
        const auto now = Clock::now();
        if (now >= *deadline) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            return std::unexpected(http_error(fmt::format(
                "Operation timed out after {} milliseconds with 0 bytes received", spent)));
        }
        timeout_ms = transfer_timeout_ms(*deadline, now);
    }
    set_long(h, CURLOPT_TIMEOUT_MS, held.timeout_ms, timeout_ms);
    return mime;
}

void record_timing(CURL* h, const ClientState& client, std::string_view url, Probe& probe) {
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    if (connects <= 0) return;
    curl_off_t lookup = 0, connect = 0, tls = 0;
    curl_easy_getinfo(h, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &tls);
    probe.connects += static_cast<std::uint32_t>(connects);
    probe.connect_nanos += static_cast<std::uint64_t>(std::max(connect, tls)) * 1000;
    // A name is looked up only when the host it connects to is not an address.
    const auto route = client.proxies.choose(url);
    const UrlParts target = url_parts(route ? std::string_view(route->url) : url);
    if (!is_ip_literal(target.host)) {
        probe.dns_lookups += 1;
        probe.dns_nanos += static_cast<std::uint64_t>(lookup) * 1000;
    }
}

// How many bytes of the body its Content-Length announced never came (a
// stream reset or a closed connection that libcurl let pass); 0 when the
// reply has no body by its nature or announced no length.
curl_off_t bytes_short(CURL* h, const PreparedRequest& request, long status) {
    if (request.method == "HEAD" || status == 204 || status == 304) return 0;
    curl_off_t announced = -1, received = 0;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
    return announced > received ? announced - received : 0;
}

// A 301, 302 or 303 turns the next request into a GET without a body.
void rewrite_for_see_other(PreparedRequest& next) {
    next.body.reset();
    next.multipart.reset();
    std::erase_if(next.headers, [](const auto& header) {
        const std::string name = text::to_lower_ascii(header.first);
        return name == "content-type" || name == "content-length" || name == "transfer-encoding" ||
               name == "content-encoding";
    });
    if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
}

std::vector<std::string> present_sensitive(const schema::Request& request,
                                           const std::vector<std::string>& credential) {
    std::vector<std::string> names;
    const auto has = [&](std::string_view name) {
        return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& h) {
            return engine::equals_ignoring_ascii_case(h.first, name);
        });
    };
    for (std::string_view name : kSensitiveHeaders) {
        if (has(name)) names.emplace_back(name);
    }
    for (const auto& name : credential) {
        const std::string low = text::to_lower_ascii(name);
        if (has(low) && std::find(names.begin(), names.end(), low) == names.end())
            names.push_back(low);
    }
    return names;
}

Millis128 whole_ms(Clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<Millis128>(ms < 0 ? 0 : ms);
}

struct HandleLease {
    ClientState& client;
    PooledHandle pooled;
    ~HandleLease() {
        // Nothing of this exchange may stay reachable from the pooled handle.
        CURL* handle = pooled.handle;
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
        client.release(std::move(pooled));
    }
};

}  // namespace

// Everything one exchange keeps between its hops; the header list and the
// multipart body of the hop under way live until its transfer ends.
struct Exchange::State {
    ExchangeInput input;
    ClientState& client;
    HandleLease lease;
    Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> deadline;
    HopSink sink;
    char errors[CURL_ERROR_SIZE] = {};
    PreparedRequest current;
    std::unique_ptr<curl_slist, SlistFree> headers;
    std::unique_ptr<curl_mime, MimeFree> mime;
    // The URLs asked for so far, kept from the first redirect on: most
    // exchanges have none.
    std::vector<std::string> requested;
    std::vector<RedirectHop> hops;
    std::vector<bool> hop_dropped;  // headers were actually stripped at this hop
    Probe probe;
    long status = 0;
    bool broke_off_in_body = false;  // the final head had come when it failed

    State(ExchangeInput given, ClientState& state, PooledHandle pooled)
        : input(std::move(given)), client(state), lease{state, std::move(pooled)} {}
};

Exchange::Exchange(ExchangeInput input) {
    ClientState& client = input.client.state();
    PooledHandle pooled = client.acquire();
    if (!pooled.handle) return;
    state_ = std::make_unique<State>(std::move(input), client, std::move(pooled));
    State& s = *state_;
    if (s.input.prepared.timeout_ms != 0)
        s.deadline = s.start + std::chrono::milliseconds(s.input.prepared.timeout_ms);
    s.sink.limit = s.input.max_response_bytes;
    s.sink.ceiling = client.body_ceiling;
    CURL* h = s.lease.pooled.handle;
    s.sink.handle = h;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, s.errors);
    if (!s.lease.pooled.options.sinks) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HopSink::on_body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HopSink::on_header);
        s.lease.pooled.options.sinks = true;
    }
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s.sink);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &s.sink);
    s.current = std::move(s.input.prepared);
}

Exchange::~Exchange() = default;

std::expected<CURL*, EngineError> Exchange::next_hop() {
    if (!state_) return std::unexpected(http_error("libcurl could not make a transfer handle"));
    State& s = *state_;
    s.sink.reset();
    s.errors[0] = '\0';
    s.mime.reset();
    auto headers = header_list(s.current);
    if (!headers) return std::unexpected(headers.error());
    s.headers = std::move(*headers);
    auto mime =
        configure_hop(s.lease.pooled, s.client, s.current, s.headers.get(), s.start, s.deadline);
    if (!mime) return std::unexpected(mime.error());
    s.mime = std::move(*mime);
    return s.lease.pooled.handle;
}

std::expected<bool, EngineError> Exchange::hop_done(CURLcode rc) {
    State& s = *state_;
    CURL* h = s.lease.pooled.handle;
    PreparedRequest& current = s.current;
    record_timing(h, s.client, current.url, s.probe);
    if (rc != CURLE_OK) {
        s.broke_off_in_body = s.sink.final_head_done();
        if (s.sink.allocation.failed())
            return std::unexpected(out_of_memory("reading the response"));
        if (s.sink.over_ceiling) {
            return std::unexpected(http_error(
                fmt::format("response body exceeds {} bytes, the most one response may hold — set "
                            "`maxResponseBytes` to keep only its start",
                            s.sink.ceiling)));
        }
        return std::unexpected(http_error(s.errors[0] ? s.errors : curl_easy_strerror(rc)));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &s.status);
    const long status = s.status;
    if (const auto missing = bytes_short(h, current, status); missing > 0) {
        s.broke_off_in_body = true;
        return std::unexpected(
            http_error(fmt::format("transfer closed with {} bytes remaining to read", missing)));
    }
    if (!is_redirect_status(status)) return false;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!location) return false;
    // A streamed multipart body cannot be sent again: a 307 or 308 that
    // asks for that ends the exchange with the redirect response.
    if (current.multipart && (status == 307 || status == 308)) return false;
    const std::string target = location;
    if (s.requested.empty()) s.requested.push_back(current.url);
    const RedirectVerdict verdict =
        redirect_policy(s.client.max_redirects, s.client.follow_redirects, s.requested);
    RedirectHop hop;
    hop.url = target;
    hop.status = static_cast<std::uint16_t>(status);
    hop.cross_origin = cross_origin(s.requested.back(), target);
    hop.followed = verdict.within && s.client.follow_redirects;
    s.hops.push_back(hop);
    s.hop_dropped.push_back(false);
    if (verdict.decision == RedirectDecision::stop) return false;
    if (s.input.body_stays_at_origin && (status == 307 || status == 308) &&
        !same_origin(current.url, target)) {
        s.hops.back().followed = false;
        return false;
    }
    if (verdict.decision == RedirectDecision::too_many) {
        return std::unexpected(http_error(kTooManyRedirects));
    }
    if (!same_origin(current.url, target)) {
        // A credential never follows a redirect to another origin.
        const auto drop = [&](const std::string& name) {
            const auto before = current.headers.size();
            std::erase_if(current.headers, [&](const auto& header) {
                return engine::equals_ignoring_ascii_case(header.first, name);
            });
            if (current.headers.size() != before) s.hop_dropped.back() = true;
        };
        for (std::string_view name : kSensitiveHeaders)
            drop(std::string(name));
        for (const auto& name : s.input.credential_headers)
            drop(name);
    }
    if (status == 301 || status == 302 || status == 303) rewrite_for_see_other(current);
    current.url = target;
    s.requested.push_back(target);
    return true;
}

EngineResponse Exchange::response() {
    State& s = *state_;
    const Clock::time_point end = Clock::now();
    HopSink& sink = s.sink;
    auto& hops = s.hops;
    const auto& hop_dropped = s.hop_dropped;
    const Probe& probe = s.probe;

    EngineResponse response;
    response.status = static_cast<std::uint16_t>(s.status);
    CollectedHeaders collected = collect_headers(std::move(sink.lines));
    response.headers = std::move(collected.map);
    response.header_list = std::move(collected.list);

    const std::size_t keep = limited_length(sink.body, s.input.max_response_bytes, sink.over_limit);
    sink.body.resize(keep);
    if (s.input.bytes_only) {
        response.body = std::move(sink.body);
    } else {
        BodyText text = body_text(std::move(sink.body));
        response.body = std::move(text.text);
        response.raw_body = std::move(text.raw);
    }

    const bool any_cross = std::any_of(hops.begin(), hops.end(), [](const RedirectHop& hop) {
        return hop.followed && hop.cross_origin;
    });
    if (any_cross || std::find(hop_dropped.begin(), hop_dropped.end(), true) != hop_dropped.end()) {
        const auto names = present_sensitive(s.input.request, s.input.credential_headers);
        for (std::size_t i = 0; i < hops.size(); ++i) {
            if ((hops[i].cross_origin && hops[i].followed) || hop_dropped[i])
                hops[i].dropped_headers = names;
        }
    }
    response.hops = std::move(hops);

    ResponseTiming timing;
    if (probe.dns_lookups > 0) timing.dns_ms = static_cast<Millis128>(probe.dns_nanos / 1000000);
    if (probe.connects > 0) {
        const std::uint64_t connect =
            probe.connect_nanos > probe.dns_nanos ? probe.connect_nanos - probe.dns_nanos : 0;
        timing.connect_ms = static_cast<Millis128>(connect / 1000000);
    }
    const Clock::time_point head_at = sink.head_done ? sink.head_at : end;
    const auto first_byte = head_at - s.start;
    const auto total = end - s.start;
    timing.first_byte_ms = whole_ms(first_byte);
    timing.total_ms = whole_ms(total);
    timing.download_ms =
        whole_ms(total > first_byte ? total - first_byte : Clock::duration::zero());
    response.duration_ms = timing.total_ms;
    response.timing = timing;
    // The last use of the request: given up, it is moved.
    if (s.input.spare) {
        response.request = schema::Boxed<schema::Request>(std::move(*s.input.spare));
    } else {
        response.request = s.input.request;
    }
    return response;
}

bool Exchange::broke_off_in_body() const {
    return state_ && state_->broke_off_in_body;
}

bool Exchange::outgrew_ceiling() const {
    return state_ && state_->sink.over_ceiling;
}

std::expected<EngineResponse, EngineError> Exchange::run() {
    for (;;) {
        auto handle = next_hop();
        if (!handle) return std::unexpected(std::move(handle.error()));
        auto more = hop_done(curl_easy_perform(*handle));
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return response();
    }
}

std::expected<EngineResponse, EngineError> run_exchange(ExchangeInput input) {
    return Exchange(std::move(input)).run();
}

}  // namespace quorvel::engine::protocol::http
