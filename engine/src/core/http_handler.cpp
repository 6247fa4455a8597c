// The HTTP protocol handler as the Engine holds it.

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::engine {
namespace {

class SharedHttpProtocol final : public HttpHandler {
  public:
    SharedHttpProtocol() : http_(protocol::http::HttpProtocol::create()) {}

    SendResult send(const schema::Request& request) override { return http_->send(request); }
    SendResult send_with(const schema::Request& request, const SendContext& context) override {
        // The resolved request still carries its auth choice, so the placed
        // credential headers are known here for every protocol that rides
        // on HTTP (GraphQL and MCP included).
        return http_->send_with_credentials(request, context,
                                            protocol::http::credential_header_names(request));
    }
    void set_options(SendOptions options) override { http_->set_options(std::move(options)); }
    SendOptions options() const override { return http_->options(); }
    std::vector<JarCookie> cookies() const override { return http_->cookies(); }

  private:
    std::shared_ptr<protocol::http::HttpProtocol> http_;
};

}  // namespace

std::shared_ptr<HttpHandler> make_http_handler() {
    return std::make_shared<SharedHttpProtocol>();
}

}  // namespace quorvel::engine
