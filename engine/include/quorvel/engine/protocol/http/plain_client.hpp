#pragma once
// The one plain HTTP client of the engine's own fetches (OAuth, STS,
// identity-provider sign-ins, API descriptions and their $ref documents).
//
// None of the user's send settings apply to it (no --timeout, --insecure,
// proxy, TLS or redirect settings of a request). Its defaults:
// - trust: the built-in roots plus the platform store (which honours
//   SSL_CERT_FILE and SSL_CERT_DIR), always verified;
// - proxies from the environment (ALL_PROXY, HTTP_PROXY, HTTPS_PROXY,
//   NO_PROXY, either case), like a default-built request client;
// - http and https only; no redirect is followed (a 3xx is returned as it
//   is), so a secret-bearing request is never replayed to another host;
// - 30 s to connect and 120 s for the whole exchange, shortened by the
//   caller's deadline (the chain's time budget);
// - the decoded body capped at 64 MiB ("response body exceeds the limit of
//   67108864 bytes");
// - a cookie store only when asked, for the one sign-in that needs it.
// A client is cheap to make and to copy: its connection state is made, and
// the proxy environment read, by the first send. Copies share their
// connections (and cookies). It may be used from several threads at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::protocol::http {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct PlainRequest {
    std::string method = "GET";
    std::string url;
    HeaderPairs headers;              // sent in this order, names as written
    std::optional<std::string> body;  // absent: no body
    // The headers carry a signature over themselves: nothing is added to
    // them (no default Accept) and the path goes out as written.
    bool as_signed = false;
};

struct PlainResponse {
    std::uint16_t status = 0;
    std::string reason;   // the standard reason phrase of the status ("" if none)
    HeaderPairs headers;  // every header line in arrival order, names lower-cased
    std::string body;     // the decoded bytes as received (not re-encoded)

    // The first header of that name, ignoring ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool success() const { return status >= 200 && status <= 299; }
};

struct PlainClientOptions {
    bool cookie_store = false;
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds total_timeout{120'000};
    std::uint64_t max_body_bytes = std::uint64_t{64} << 20;
    // Redirects followed (http and https only; credentials and cookies never
    // carried to another origin); 0 returns a 3xx as it is.
    std::uint32_t max_redirects = 0;
};

// The client's own error text: libcurl's message ("Couldn't connect to
// server", "Operation timed out after ..."), a TLS reason, or the body cap.
struct PlainClientError {
    std::string text;
    // The response's head had arrived: the exchange broke off while its
    // body was read (a cut connection, a short body, the body cap).
    bool while_reading_body = false;
};

class PlainClient {
  public:
    // Never fails: the defaults need nothing that can be missing.
    explicit PlainClient(PlainClientOptions options = {});

    // One exchange. The deadline, when given, ends it earlier than the
    // client's own ceiling.
    [[nodiscard]] std::expected<PlainResponse, PlainClientError> send(
        const PlainRequest& request,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;

    struct State;

  private:
    friend class PlainExchanges;
    std::shared_ptr<State> state_;
};

// Exchanges of one client run side by side on the calling thread: each is
// started at once, and all of them move on while the caller waits in run().
// Each ends with what PlainClient::send would have answered for it. The
// connections are kept for the client's next set; destroying a set cancels
// the exchanges still running. A set is used by one thread at a time.
class PlainExchanges {
  public:
    using Id = std::uint64_t;
    using Outcome = std::expected<PlainResponse, PlainClientError>;
    struct Finished {
        Id id;
        Outcome outcome;
    };

    explicit PlainExchanges(const PlainClient& client);
    ~PlainExchanges();
    PlainExchanges(const PlainExchanges&) = delete;
    PlainExchanges& operator=(const PlainExchanges&) = delete;

    // Starts one exchange; the deadline, when given, ends it earlier than
    // the client's own ceiling. One that cannot start finishes at the next
    // run().
    Id start(const PlainRequest& request,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    // Whether any exchange has not been handed back by run() yet.
    bool busy() const;

    // Moves the exchanges on until at least one has finished or `until`
    // has come, and hands back those that finished.
    std::vector<Finished> run(std::chrono::steady_clock::time_point until);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// application/x-www-form-urlencoded from ordered pairs: each name and value
// as form_encode writes it (a space as "+"), "=" between, "&" between pairs.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

// The standard reason phrase of a status ("Not Found"), or "" when the
// status has none.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace quorvel::engine::protocol::http
