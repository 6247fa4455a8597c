/*
 * Builds nodes, requests and whole chains from short argument lists, so that a test can write a
 * graph inline. The request node builders start from the plain node builder and attach a
 * reference. Nothing is validated here, which lets tests build broken chains on purpose.
 */
#pragma once
// Small builders for chains written as tables in tests.

#include <initializer_list>
#include <string>
#include <utility>

#include "quorvel/schema/records/records.hpp"

namespace quorvel::workspace::chain::fixtures {

inline schema::ChainNode node(std::string id, schema::ChainNodeKind type,
                              schema::TextMap config = {}) {
    schema::ChainNode n;
    n.id = std::move(id);
    n.type = type;
    n.config = std::move(config);
    return n;
}

inline schema::Request http_request(std::string name, std::string url) {
    schema::Request r;
    r.name = std::move(name);
    r.url = std::move(url);
    return r;
}

inline schema::ChainNode inline_request_node(std::string id, schema::Request request) {
    auto n = node(std::move(id), schema::ChainNodeKind::request);
    n.request = schema::ChainRequestRef{std::nullopt, std::nullopt, std::move(request)};
    return n;
}

// Both parts are optional so that a test can leave one out and build an incomplete reference.
inline schema::ChainNode named_request_node(std::string id, std::optional<std::string> collection,
                                            std::optional<std::string> name) {
    auto n = node(std::move(id), schema::ChainNodeKind::request);
    n.request = schema::ChainRequestRef{std::move(collection), std::move(name), std::nullopt};
    return n;
}

// Edges get the ids e1, e2 and so on in list order, so a message about 'e2' means the second pair.
// Their ends may name ids that no node has.
inline schema::Chain chain(std::initializer_list<schema::ChainNode> nodes,
                           std::initializer_list<std::pair<std::string, std::string>> edges = {}) {
    schema::Chain c;
    c.name = "c";
    c.nodes = nodes;
    int i = 0;
    for (const auto& [from, to] : edges) {
        c.edges.push_back({"e" + std::to_string(++i), from, to, std::nullopt});
    }
    return c;
}

}  // namespace quorvel::workspace::chain::fixtures
