#pragma once
// One HTTP exchange on a chosen client: our own redirect loop (hop records,
// method and body rules, header stripping at other origins), a proxy chosen
// for every hop, the size-limited body and the timing record.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/engine/core/engine_response.hpp"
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
    // Set, when given, on a failure after the final response's head had
    // arrived: the exchange broke off while its body was read.
    bool* broke_off_in_body = nullptr;
};

std::expected<EngineResponse, EngineError> run_exchange(ExchangeInput input);

}  // namespace quorvel::engine::protocol::http
