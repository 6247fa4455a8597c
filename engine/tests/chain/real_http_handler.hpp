#pragma once
// The real HTTP handler in the shape the Engine takes it, for chain tests
// and benchmarks that go all the way to the peers.

#include <memory>

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::engine::chain::testing {

class RealHttpHandler final : public HttpHandler {
  public:
    SendResult send(const schema::Request& request) override { return http_->send(request); }
    SendResult send_with(const schema::Request& request, const SendContext& context) override {
        return http_->send_with(request, context);
    }
    void set_options(SendOptions options) override { http_->set_options(std::move(options)); }
    SendOptions options() const override { return http_->options(); }
    std::vector<JarCookie> cookies() const override { return http_->cookies(); }

    protocol::http::HttpProtocol& protocol() { return *http_; }

  private:
    std::shared_ptr<protocol::http::HttpProtocol> http_ = protocol::http::HttpProtocol::create();
};

}  // namespace quorvel::engine::chain::testing
