#pragma once
// GraphQL over HTTP: a request of protocol graphql goes out as a POST whose
// JSON body holds `query`, `variables` and (when set) `operationName`,
// through the engine's one HTTP handler. The answer is the HTTP answer,
// unchanged: a GraphQL `errors` member is left to the request's tests.

#include <expected>
#include <memory>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

class GraphqlProtocol final : public ProtocolHandler {
  public:
    explicit GraphqlProtocol(std::shared_ptr<ProtocolHandler> http) : http_(std::move(http)) {}
    SendResult send(const schema::Request& request) override;
    SendResult send_with(const schema::Request& request, const SendContext& context) override;

  private:
    std::shared_ptr<ProtocolHandler> http_;
};

namespace protocol::graphql {
// The HTTP form: protocol http, method POST, the GraphQL call removed, the
// body replaced by the compact JSON object (variables: the call's JSON, an
// empty object when absent or blank). Fails with EngineError::Graphql
// without a call or on variables that are not JSON.
[[nodiscard]] std::expected<schema::Request, EngineError> to_http_request(
    const schema::Request& request);
}  // namespace protocol::graphql

}  // namespace quorvel::engine
