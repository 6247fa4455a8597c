#pragma once
// AWS Signature Version 4: the credentials and inputs of a signature, and
// the signer every Engine has.

#include <expected>
#include <optional>
#include <string>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

struct SigningCredentials {
    std::string access_key_id;
    std::string secret_access_key;
    std::optional<std::string> session_token;
    friend bool operator==(const SigningCredentials&, const SigningCredentials&) = default;
};

// The inputs of AWS Signature Version 4 signing.
struct SigV4Params {
    SigningCredentials credentials;
    std::string region;
    std::string service;
    friend bool operator==(const SigV4Params&, const SigV4Params&) = default;
};

// Signs a request that carries an AWS signing credential. Every Engine has
// one: the AWS signer unless its parts name another.
class RequestSigner {
  public:
    virtual ~RequestSigner() = default;
    [[nodiscard]] virtual std::expected<void, EngineError> sign(schema::Request& request,
                                                                const SigV4Params& params) = 0;
};

}  // namespace quorvel::engine
