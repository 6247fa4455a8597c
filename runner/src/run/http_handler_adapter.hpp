/*
 * Lets the Engine use an HttpProtocol through the HttpHandler interface by passing each call
 * straight on. It keeps no options or cookies of its own, so what it reports is the state of the
 * wrapped object, including changes made by other holders of the same pointer.
 */
#pragma once
// The HTTP protocol handler in the shape the Engine takes it.

#include <memory>

#include "quorvel/engine/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::runner::run {

class HttpHandlerAdapter final : public engine::HttpHandler {
  public:
    // The pointer must not be null, since the methods dereference it without a test.
    explicit HttpHandlerAdapter(std::shared_ptr<engine::protocol::http::HttpProtocol> http)
        : http_(std::move(http)) {}

    engine::SendResult send(const schema::Request& request) override {
        return http_->send(request);
    }
    engine::SendResult send_with(const schema::Request& request,
                                 const engine::SendContext& context) override {
        return http_->send_with(request, context);
    }
    void set_options(engine::SendOptions options) override {
        http_->set_options(std::move(options));
    }
    engine::SendOptions options() const override { return http_->options(); }
    std::vector<engine::JarCookie> cookies() const override { return http_->cookies(); }

  private:
    std::shared_ptr<engine::protocol::http::HttpProtocol> http_;
};

}  // namespace quorvel::runner::run
