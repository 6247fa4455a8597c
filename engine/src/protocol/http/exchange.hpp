#pragma once
// One HTTP exchange on a chosen client: our own redirect loop (hop records,
// method and body rules, header stripping at other origins), a proxy chosen
// for every hop, the size-limited body and the timing record.

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/protocol/http/http_client.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"

namespace quorvel::engine::protocol::http {

struct ExchangeInput {
    const HttpClient& client;
    PreparedRequest prepared;
    const schema::Request& request;  // copied into the response
    std::uint64_t max_response_bytes = 0;
    // Request headers (any case) that never follow a redirect to another
    // origin, besides the five sensitive ones.
    std::vector<std::string> credential_headers;
    // `request` itself when its caller gives it up: moved into the response
    // instead.
    schema::Request* spare = nullptr;
    // The body is handed back as received, in `body`, without a text made
    // of it (for callers that read the bytes themselves).
    bool bytes_only = false;
    // A 307 or 308 to another origin ends the exchange with the redirect
    // response rather than sending the body there (it carries a secret).
    bool body_stays_at_origin = false;
};

// One exchange taken a hop at a time, so that a caller running several
// transfers on its own libcurl multi handle can move it on: next_hop sets
// the handle up for the next request, the caller runs that transfer, and
// hop_done tells from its result whether another hop follows. The handle
// comes from the client's pool and goes back to it with the exchange; it
// must not be in any multi handle by then.
class Exchange {
  public:
    explicit Exchange(ExchangeInput input);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The handle, set up for the next hop; an error ends the exchange.
    [[nodiscard]] std::expected<CURL*, EngineError> next_hop();
    // After the hop's transfer ended with `rc`: true when a redirect is to
    // be followed (next_hop again), false when this hop's reply is the
    // response; an error ends the exchange.
    [[nodiscard]] std::expected<bool, EngineError> hop_done(CURLcode rc);
    // The response, once hop_done answered false.
    EngineResponse response();
    // After a failed hop: the final response's head had arrived, so the
    // exchange broke off while its body was read.
    [[nodiscard]] bool broke_off_in_body() const;
    // After a failed hop: the body outgrew the most one response may hold.
    [[nodiscard]] bool outgrew_ceiling() const;

    // The whole exchange, each hop performed in turn on the calling thread.
    [[nodiscard]] std::expected<EngineResponse, EngineError> run();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Exchange(input).run(), for callers that need nothing else of it.
[[nodiscard]] std::expected<EngineResponse, EngineError> run_exchange(ExchangeInput input);

}  // namespace quorvel::engine::protocol::http
