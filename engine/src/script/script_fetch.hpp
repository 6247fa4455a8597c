#pragma once
// The host side of a script's `fetch`: the options read from their JSON
// text, one exchange on the process-wide fetch client, and the outcome as
// one JSON text ({status, headers, body} or {__error}).

#include <chrono>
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

// One fetch; never fails as a call. The deadline (the script's time-out)
// ends the exchange earlier than the client's own limit.
std::string do_fetch(std::string_view url, std::string_view options,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace quorvel::engine::script
