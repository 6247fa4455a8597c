#pragma once
// What a send gives back, and by when it must have given up.

#include <chrono>
#include <optional>
#include <string>

#include "quorvel/engine/base/engine_response.hpp"

namespace quorvel::engine {

// Where a provider credential came from, so a caller can drop it after a
// stale-credential answer.
struct CredentialSource {
    std::string provider;
    std::optional<std::string> sender;
    friend bool operator==(const CredentialSource&, const CredentialSource&) = default;
};

// When a send must have given up at the latest.
using SendDeadline = std::chrono::steady_clock::time_point;

// The result of a send: the response, and where its provider credential
// came from (absent for inline auth and unauthenticated requests).
struct SendOutcome {
    EngineResponse response;
    std::optional<CredentialSource> source;
};

}  // namespace quorvel::engine
