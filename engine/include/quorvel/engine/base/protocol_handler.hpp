#pragma once
// The interface every protocol handler implements, and the contexts a send
// borrows. Sends are synchronous calls that block until the exchange ends or
// its deadline passes; the request is borrowed for the call.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

using SecretValues = std::map<std::string, std::string>;

// What send_with receives besides the request.
struct SendContext {
    const EffectiveSettings& settings;
    const SecretValues& secrets;  // for settings that name secrets (client certs, proxy passwords)
    // The workspace root, against which a handler opens the relative paths
    // of a request's own files (gRPC descriptor sources); null: the current
    // folder.
    const std::filesystem::path* root = nullptr;
    // The request is signed over its URL and headers: the HTTP handler sends
    // exactly those, adding no header of its own.
    bool as_signed = false;
    // The caller's own copy of the request, which it no longer needs: a
    // handler given this very request may move it into the response rather
    // than copy it.
    schema::Request* spare = nullptr;
    // The body carries a secret: a 307 or 308 to another origin, which would
    // send it there again, is not followed, and its response is the
    // exchange's. Same-origin redirects follow the settings as ever.
    bool body_stays_at_origin = false;
};

// The run's contexts, borrowed: auth providers by name, the secret values
// fetched for this run, the workspace root.
struct EngineContextRefs {
    const std::vector<schema::AuthProvider>* auth_providers = nullptr;
    const SecretValues* secrets = nullptr;
    std::optional<std::filesystem::path> root;
};

using SendResult = std::expected<EngineResponse, EngineError>;

class ProtocolHandler {
  public:
    virtual ~ProtocolHandler() = default;
    // Sends with the handler's own global settings, no layers, no secrets.
    virtual SendResult send(const schema::Request& request) = 0;
    // Sends with the request's effective settings and the run's secrets.
    virtual SendResult send_with(const schema::Request& request, const SendContext& context) = 0;
};

// A handler that keeps global send options (the HTTP and gRPC handlers).
class ConfigurableHandler : public ProtocolHandler {
  public:
    // Replaces the handler's global options as a whole.
    virtual void set_options(SendOptions options) = 0;
    // A copy of the current options.
    virtual SendOptions options() const = 0;
};

// The HTTP handler as the Engine uses it: its options are the Engine's
// global layer, and its cookie jar is the run's.
class HttpHandler : public ConfigurableHandler {
  public:
    // The unexpired cookies of the handler's jar.
    virtual std::vector<JarCookie> cookies() const = 0;
};

// The context's secrets, or one shared empty map made once per process.
const SecretValues& secrets_of(const EngineContextRefs& context);

}  // namespace quorvel::engine
