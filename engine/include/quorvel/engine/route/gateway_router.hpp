#pragma once
// The gateway rewriting the send road applies: Kong, NGINX and Envoy
// configurations read once per command (each distinct configuration text
// once, whatever the number of sends), gRPC calls transcoded through the
// descriptor pools of the engine's gRPC handler, and the problems that
// would otherwise pass unseen collected as warning texts for the caller.

#include <memory>
#include <string>
#include <vector>

#include "quorvel/engine/protocol/handlers.hpp"
#include "quorvel/engine/route/route_application.hpp"

namespace quorvel::engine::route {

class GatewayRouter : public GatewayRoutes {
  public:
    // The warnings since the last call, oldest first: a matcher whose
    // configuration cannot be read, a transcoding that failed. Each text is
    // given once in the router's life, however often it recurs.
    virtual std::vector<std::string> take_warnings() = 0;
};

// Over the engine's gRPC handler (protocol::Handlers::grpc), whose pool cache the
// transcoding shares; without one no gRPC call is transcoded.
std::shared_ptr<GatewayRouter> make_gateway_router(std::shared_ptr<ConfigurableHandler> grpc);

}  // namespace quorvel::engine::route
