#pragma once
// The host side of a script's `fetch`: the options read from their JSON
// text, one exchange on the process-wide fetch client, and the outcome as
// one JSON text ({status, headers, body} or {__error}). A run's fetches go
// on side by side while the script waits (ScriptFetches); do_fetch is one
// fetch on its own, waited for.

#include <quickjs.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::script {

// The client every script shares, built on first use: 20 s for a whole
// exchange, up to 10 redirects over http and https only (credentials and
// cookies never carried to another origin), no cookie store, proxies from
// the environment, the decoded body capped at 64 MiB.
const protocol::http::PlainClient& fetch_client();

// The request the options ask for, or the failure outcome text when they
// cannot be read or name no HTTP method (nothing is sent then).
[[nodiscard]] std::expected<protocol::http::PlainRequest, std::string> fetch_request(
    std::string_view url, std::string_view options);

// The outcome text of a finished exchange; none when it would be longer
// than `max_bytes` (the body is never copied to find that out).
// The outcome is taken over, so that its body is let go as soon as the text
// is written.
std::optional<std::string> fetch_outcome(protocol::http::PlainExchanges::Outcome outcome,
                                         std::size_t max_bytes = std::string::npos);

// One fetch; never fails as a call. The deadline (the script's time-out)
// ends the exchange earlier than the client's own limit.
std::string do_fetch(std::string_view url, std::string_view options,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The fetches one run has started: each promise is settled with its
// outcome text when its exchange ends, while the run waits in run(). The
// set must go before its context: it cancels what still runs and lets go
// of the promises it holds.
class ScriptFetches {
  public:
    // Exchanges end by `deadline`. `memory_bytes` is the runtime's memory
    // limit: a reply the script could not read within it (its text, or the
    // body JSON.parse makes of it, would not fit) fails its fetch with a
    // message naming the body's size and the limit.
    ScriptFetches(JSContext* context, std::chrono::steady_clock::time_point deadline,
                  std::size_t memory_bytes);
    ~ScriptFetches();
    ScriptFetches(const ScriptFetches&) = delete;
    ScriptFetches& operator=(const ScriptFetches&) = delete;

    // The promise of __fetch(url, options); JS_EXCEPTION when the engine
    // cannot make one.
    JSValue start(std::string_view url, std::string_view options);

    // Whether a fetch is still to be settled.
    bool busy() const;

    // Moves the exchanges on until one ends or `until` comes, settling the
    // promises of those that ended.
    void run(std::chrono::steady_clock::time_point until);

  private:
    struct Settle {
        JSValue resolve;
        JSValue reject;
    };
    void settle(Settle functions, protocol::http::PlainExchanges::Outcome outcome);
    void settle_text(Settle functions, std::string_view text);
    void settle_value(Settle functions, JSValue value);  // the value is taken over
    // The reply's text as a string of the script, once the script is known
    // to have room to read it; none, with nothing left pending, otherwise.
    std::optional<JSValue> held_by_script(const std::string& text);
    static void release(JSContext* context, Settle functions);

    JSContext* context_;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t memory_bytes_;
    std::optional<protocol::http::PlainExchanges> exchanges_;  // made by the first fetch
    std::map<protocol::http::PlainExchanges::Id, Settle> waiting_;
};

}  // namespace quorvel::engine::script
