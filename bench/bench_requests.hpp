#pragma once
// The request the benchmarks build their rows on: a small JSON POST with a
// few headers, made the one way, so that signing it and sending it measure
// the same shape of request.

#include <string>
#include <utility>

#include "quorvel/schema/records/request.hpp"

namespace quorvel::bench {

inline schema::Request json_post(std::string name, std::string url, schema::TextMap headers,
                                 std::string json_body) {
    schema::Request request;
    request.name = std::move(name);
    request.method = schema::HttpMethod::POST;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = schema::Body{"application/json", std::move(json_body), {}, {}, {}};
    return request;
}

}  // namespace quorvel::bench
