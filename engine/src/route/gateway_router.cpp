/*
 * Applies a route matcher's gateway configuration to requests: it tells whether the gateway
 * transcodes, turns gRPC requests into transcoded ones and rewrites requests. Each configuration
 * is parsed on first use and cached together with its error, so a broken one is not parsed again
 * on later calls. Parse and transcoding failures become warnings, which gather in a pending list
 * until take_warnings drains it. The cache and the warnings each have their own mutex.
 */
#include "quorvel/engine/route/gateway_router.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "protocol/grpc/grpc_protocol.hpp"
#include "route/rewriting.hpp"
#include "transcode/transcode_request.hpp"

namespace quorvel::engine::route {
namespace {

using ParsedConfig = std::expected<GatewayConfig, EngineError>;

// The error's own text, without the "route matcher failed: " of its display.
std::string reason(const EngineError& error) {
    if (error.kind() == EngineError::Kind::RouteMatcher) return error.message();
    return error.display();
}

class Router final : public GatewayRouter {
  public:
    explicit Router(std::shared_ptr<ConfigurableHandler> grpc) : grpc_(std::move(grpc)) {}

    bool transcodes(const schema::RouteMatcher& matcher) override {
        // A matcher that says true itself is answered before its configuration is looked up, so
        // this path neither parses nor warns.
        if (matcher.transcodes == true) return true;
        return gateway_transcodes(matcher, *config_for(matcher));
    }

    std::optional<schema::Request> transcode(const schema::Request& request,
                                             const std::filesystem::path* root) override {
        // Without a proto path the request is passed over silently; each later failure in this
        // method leaves a warning before it returns nothing.
        if (!request.grpc || !request.grpc->proto_path) return std::nullopt;
        // The cast gives null both for a missing handler and for a handler of another type, so one
        // check covers the two.
        auto* grpc = dynamic_cast<protocol::grpc::GrpcProtocol*>(grpc_.get());
        if (!grpc) {
            warn_transcode(request, "this engine has no gRPC handler for descriptor pools");
            return std::nullopt;
        }
        auto pool = grpc->pool_for(*request.grpc->proto_path, root);
        if (!pool) {
            warn_transcode(request, reason(pool.error()));
            return std::nullopt;
        }
        auto transcoded = transcode::transcode_request(request, **pool);
        if (!transcoded) {
            warn_transcode(request, reason(transcoded.error()));
            return std::nullopt;
        }
        return transcode::query_into_url(std::move(*transcoded));
    }

    RouteRewrite rewrite(const schema::Request& request, const schema::RouteMatcher& matcher,
                         const schema::RouteMatcherRef& reference) override {
        auto rewritten = rewrite_with(*config_for(matcher), request, matcher, reference);
        return {std::move(rewritten.request), rewritten.applied};
    }

    std::vector<std::string> take_warnings() override {
        std::lock_guard lock(warnings_mutex_);
        // Empties the pending list but leaves seen_ as it is, so a warning already handed out is
        // not queued again during this router's life.
        return std::exchange(pending_, {});
    }

  private:
    // The matcher's configuration as its reader gave it, read on first use.
    // Keyed by the name too, so that each matcher's warning names it.
    std::shared_ptr<const ParsedConfig> config_for(const schema::RouteMatcher& matcher) {
        // With the kind and the whole text in the key, two matchers of the same name but different
        // configurations get separate entries.
        std::string key =
            fmt::format("{}\n{}\n{}", matcher.name, static_cast<int>(matcher.kind), matcher.config);
        {
            std::lock_guard lock(configs_mutex_);
            if (const auto found = configs_.find(key); found != configs_.end())
                return found->second;
        }
        // Read outside the lock; a concurrent first use reads it twice at worst.
        auto parsed = std::make_shared<const ParsedConfig>(
            parse_gateway_config(matcher.kind, matcher.config));
        // Runs with configs_mutex_ released, so the two mutexes are never held together. If two
        // threads parse the same broken configuration at once, warn drops the second, identical
        // text.
        if (!*parsed) {
            warn(fmt::format("route matcher '{}' is not applied: {}", matcher.name,
                             reason(parsed->error())));
        }
        std::lock_guard lock(configs_mutex_);
        // When another thread has stored its result first, try_emplace keeps that one and this
        // parse is discarded, so both callers share the same object.
        return configs_.try_emplace(std::move(key), std::move(parsed)).first->second;
    }

    void warn_transcode(const schema::Request& request, std::string_view why) {
        const std::string matcher = request.route_matcher ? request.route_matcher->matcher : "";
        warn(
            fmt::format("route matcher '{}' cannot transcode request '{}', which is sent as a "
                        "gRPC call: {}",
                        matcher, request.name, why));
    }

    void warn(std::string text) {
        std::lock_guard lock(warnings_mutex_);
        // The set takes a copy of the text, which leaves the original intact to be moved into the
        // list.
        if (seen_.insert(text).second) pending_.push_back(std::move(text));
    }

    std::shared_ptr<ConfigurableHandler> grpc_;
    std::mutex configs_mutex_;
    std::unordered_map<std::string, std::shared_ptr<const ParsedConfig>> configs_;
    std::mutex warnings_mutex_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> pending_;
};

}  // namespace

std::shared_ptr<GatewayRouter> make_gateway_router(std::shared_ptr<ConfigurableHandler> grpc) {
    return std::make_shared<Router>(std::move(grpc));
}

}  // namespace quorvel::engine::route
