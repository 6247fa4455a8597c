// Envoy configuration: the route tables of every virtual host found at any
// depth (listeners, filter chains, route configurations alike), the cluster
// names, and whether an HTTP filter chain holds the gRPC-JSON transcoder.

#include <unordered_set>

#include "route/config_values.hpp"
#include "route/gateway_config.hpp"
#include "route/path_text.hpp"
#include "route/regex_to_prefix.hpp"

namespace quorvel::engine::route {
namespace {

using route::member;
using route::sequence_member;
using route::text_member;
using schema::YamlValue;

// Calls visit on every mapping of the tree, depth-first in document order,
// each mapping before what it holds.
template <typename Visit>
void for_each_mapping(const YamlValue& value, Visit& visit) {
    const YamlValue& node = value.untagged();
    if (node.is(YamlValue::Kind::sequence)) {
        for (const auto& item : node.items())
            for_each_mapping(item, visit);
    } else if (node.is(YamlValue::Kind::mapping)) {
        visit(node);
        for (const auto& entry : node.entries())
            for_each_mapping(entry.value, visit);
    }
}

// A key of the configuration in both of the spellings Envoy reads: its
// own snake_case and the lowerCamelCase of protobuf's JSON mapping, which
// control planes emit. Where both stand, the snake_case one is read.
struct Key {
    std::string_view snake;
    std::string_view camel;
};

constexpr Key kVirtualHosts{"virtual_hosts", "virtualHosts"};
constexpr Key kRegexRewrite{"regex_rewrite", "regexRewrite"};
constexpr Key kPrefixRewrite{"prefix_rewrite", "prefixRewrite"};
constexpr Key kSafeRegex{"safe_regex", "safeRegex"};
constexpr Key kPathSeparatedPrefix{"path_separated_prefix", "pathSeparatedPrefix"};
constexpr Key kHttpFilters{"http_filters", "httpFilters"};
constexpr Key kTypedConfig{"typed_config", "typedConfig"};

const YamlValue* member(const YamlValue* value, const Key& key) {
    const YamlValue* found = route::member(value, key.snake);
    return found ? found : route::member(value, key.camel);
}

const std::string* text_member(const YamlValue* value, const Key& key) {
    const std::string* found = route::text_member(value, key.snake);
    return found ? found : route::text_member(value, key.camel);
}

const std::vector<YamlValue>* sequence_member(const YamlValue* value, const Key& key) {
    const auto* found = route::sequence_member(value, key.snake);
    return found ? found : route::sequence_member(value, key.camel);
}

// The names in order of first appearance, each looked up once.
class UniqueNames {
  public:
    void add(const std::string& name) {
        if (seen_.insert(name).second) names_.push_back(name);
    }
    std::vector<std::string> take() { return std::move(names_); }

  private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> names_;
};

// What the route's match takes: a prefix (whole segments or not) or one
// exact path, or a safe regex reduced to its literal part.
struct Matched {
    RouteKind kind;
    std::string path;
};

std::optional<Matched> read_match(const YamlValue* match) {
    const std::string* prefix = text_member(match, "prefix");
    if (!prefix) prefix = text_member(match, kPathSeparatedPrefix);
    if (prefix) return Matched{RouteKind::Prefix, trim_trailing_slashes(*prefix)};
    if (const auto* path = text_member(match, "path")) return Matched{RouteKind::Exact, *path};
    if (const auto* regex = text_member(member(match, kSafeRegex), "regex")) {
        if (auto pair = regex_to_prefix(*regex, "$1"))
            return Matched{RouteKind::Prefix, std::move(pair->gateway_prefix)};
        return Matched{RouteKind::Regex, *regex};
    }
    return std::nullopt;
}

// A regex rewrite on the paths the match takes. It is a prefix pair only
// where the pair undoes it exactly and the match lets it act; an exact
// route's own path must be one the pattern rewrites.
std::optional<PrefixPair> rewritten_match(const std::optional<Matched>& matched,
                                          const std::string& pattern,
                                          const std::string& replacement) {
    if (!matched || matched->kind == RouteKind::Regex) return std::nullopt;
    const auto pair = rewrite_to_prefix(pattern, replacement);
    if (!pair) return std::nullopt;
    if (matched->kind == RouteKind::Exact) {
        // The literal as written, its trailing '/' included, must begin the path.
        std::string_view literal = pattern;
        while (literal.starts_with('^'))
            literal.remove_prefix(1);
        literal = literal.substr(0, literal.find('('));
        if (!matched->path.starts_with(literal)) return std::nullopt;
    }
    auto within = within_match(matched->path, *pair);
    if (within && matched->kind == RouteKind::Exact && within->gateway_prefix != matched->path)
        return std::nullopt;
    return within;
}

std::optional<Route> read_route(const YamlValue& item, const std::optional<std::string>& host) {
    const YamlValue* match = member(&item, "match");
    const YamlValue* action = member(&item, "route");
    const std::string* cluster = text_member(action, "cluster");
    if (!match || !cluster) return std::nullopt;
    Route route;
    route.upstream = *cluster;
    route.host = host;
    auto matched = read_match(match);

    if (const YamlValue* regex_rewrite = member(action, kRegexRewrite)) {
        const auto* pattern = text_member(member(regex_rewrite, "pattern"), "regex");
        const auto* substitution = text_member(regex_rewrite, "substitution");
        const std::string written = pattern ? *pattern : "";
        const std::string replacement = substitution ? *substitution : "";
        if (auto pair = rewritten_match(matched, written, replacement)) {
            route.kind = matched->kind;
            route.path = std::move(pair->gateway_prefix);
            route.rewrite = PrefixRewrite{std::move(pair->upstream_prefix)};
        } else {
            route.kind = RouteKind::Regex;
            route.path = written;
            route.rewrite = RegexRewrite{written, replacement};
        }
        return route;
    }

    if (!matched) return std::nullopt;
    route.kind = matched->kind;
    route.path = std::move(matched->path);
    // A regex that keeps no literal prefix forwards nothing a prefix names.
    std::string upstream_prefix = route.kind == RouteKind::Regex ? "" : route.path;
    if (const auto* prefix_rewrite = text_member(action, kPrefixRewrite)) {
        // An exact path is replaced whole, by the text as written.
        upstream_prefix = route.kind == RouteKind::Exact ? *prefix_rewrite
                                                         : trim_trailing_slashes(*prefix_rewrite);
    }
    route.rewrite = PrefixRewrite{std::move(upstream_prefix)};
    return route;
}

std::vector<Route> envoy_routes(const YamlValue& root) {
    std::vector<Route> routes;
    auto visit = [&](const YamlValue& mapping) {
        const auto* hosts = sequence_member(&mapping, kVirtualHosts);
        if (!hosts) return;
        for (const auto& virtual_host : *hosts) {
            std::optional<std::string> host;
            const auto* domains = sequence_member(&virtual_host, "domains");
            if (domains && !domains->empty() &&
                domains->front().untagged().is(YamlValue::Kind::text) &&
                domains->front().untagged().str() != "*") {
                host = domains->front().untagged().str();
            }
            const auto* items = sequence_member(&virtual_host, "routes");
            if (!items) continue;
            for (const auto& item : *items) {
                if (auto route = read_route(item.untagged(), host))
                    routes.push_back(std::move(*route));
            }
        }
    };
    for_each_mapping(root, visit);
    return routes;
}

std::vector<std::string> envoy_clusters(const YamlValue& root, const std::vector<Route>& routes) {
    UniqueNames names;
    auto visit = [&](const YamlValue& mapping) {
        const auto* clusters = sequence_member(&mapping, "clusters");
        if (!clusters) return;
        for (const auto& cluster : *clusters) {
            if (const auto* name = text_member(&cluster, "name")) names.add(*name);
        }
    };
    for_each_mapping(root, visit);
    for (const auto& route : routes)
        names.add(route.upstream);
    return names.take();
}

bool envoy_transcoder(const YamlValue& root) {
    bool found = false;
    auto visit = [&](const YamlValue& mapping) {
        const auto* filters = sequence_member(&mapping, kHttpFilters);
        if (found || !filters) return;
        for (const auto& filter : *filters) {
            const auto* name = text_member(&filter, "name");
            const auto* type = text_member(member(&filter, kTypedConfig), "@type");
            if ((name && name->find("grpc_json_transcoder") != std::string::npos) ||
                (type && type->find("GrpcJsonTranscoder") != std::string::npos)) {
                found = true;
                return;
            }
        }
    };
    for_each_mapping(root, visit);
    return found;
}

}  // namespace

std::expected<GatewayConfig, EngineError> parse_envoy(std::string_view text) {
    auto tree = read_config_tree(text, "envoy");
    if (!tree) return std::unexpected(std::move(tree.error()));
    GatewayConfig config;
    config.routes = envoy_routes(*tree);
    if (config.routes.empty()) {
        return std::unexpected(
            EngineError::route_matcher("envoy: no virtual_hosts routes found in config"));
    }
    config.upstreams = envoy_clusters(*tree, config.routes);
    config.transcodes = envoy_transcoder(*tree);
    return config;
}

}  // namespace quorvel::engine::route
