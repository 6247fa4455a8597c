#include "quorvel/workspace/chain/chain_validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "quorvel/engine/chain/flat_adjacency.hpp"
#include "quorvel/engine/chain/node_kinds.hpp"
#include "quorvel/engine/core/placeholder_syntax.hpp"
#include "quorvel/engine/core/request_texts.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"

namespace quorvel::workspace::chain {
namespace {

using engine::chain::RecordVariables;
using schema::ChainNode;
using schema::ChainNodeKind;
using Adjacency = engine::chain::FlatAdjacency;

// The chain's graph over dense indexes of its ids (node ids first, then any
// other id an edge names): a long chain costs one hash lookup per id.
class IdGraph {
  public:
    explicit IdGraph(const schema::Chain& chain) {
        index_.reserve(chain.nodes.size() + 2 * chain.edges.size());
        node_index_.reserve(chain.nodes.size());
        for (const auto& node : chain.nodes)
            node_index_.push_back(intern(node.id));
        node_ids_ = ids_.size();
        std::vector<Adjacency::Link> links;
        links.reserve(chain.edges.size());
        for (const auto& edge : chain.edges)
            links.emplace_back(intern(edge.source), intern(edge.target));
        successors_ = Adjacency(ids_.size(), links, Adjacency::Direction::forward);
        predecessors_ = Adjacency(ids_.size(), links, Adjacency::Direction::backward);
    }

    std::size_t size() const { return ids_.size(); }
    std::string_view id(std::size_t i) const { return ids_[i]; }
    bool is_node_id(std::string_view id) const {
        auto it = index_.find(id);
        return it != index_.end() && it->second < node_ids_;
    }
    // The index of the chain's i-th node.
    std::size_t node(std::size_t i) const { return node_index_[i]; }
    std::span<const Adjacency::Position> successors(std::size_t i) const {
        return successors_.of(i);
    }
    std::span<const Adjacency::Position> predecessors(std::size_t i) const {
        return predecessors_.of(i);
    }

  private:
    Adjacency::Position intern(std::string_view id) {
        auto [it, added] = index_.try_emplace(id, static_cast<Adjacency::Position>(ids_.size()));
        if (added) ids_.push_back(id);
        return it->second;
    }

    std::unordered_map<std::string_view, Adjacency::Position> index_;
    std::vector<std::string_view> ids_;
    std::vector<Adjacency::Position> node_index_;
    std::size_t node_ids_ = 0;
    Adjacency successors_;
    Adjacency predecessors_;
};

// Which ids are reached from the starts along the successors, breadth
// first; the starts themselves are included.
std::vector<bool> walk(const IdGraph& graph, const std::vector<std::size_t>& starts) {
    std::vector<bool> seen(starts.empty() ? 0 : graph.size(), false);
    std::vector<std::size_t> queue;
    for (auto id : starts) {
        if (!seen[id]) {
            seen[id] = true;
            queue.push_back(id);
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        for (auto to : graph.successors(queue[head])) {
            if (!seen[to]) {
                seen[to] = true;
                queue.push_back(to);
            }
        }
    }
    return seen;
}

std::optional<std::string> config_value(const ChainNode& node, std::string_view key) {
    auto it = node.config.find(std::string(key));
    if (it == node.config.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> produced_names(const ChainNode& node) {
    std::vector<std::string> out;
    if (!node.ports.outputs.empty()) {
        for (const auto& m : node.ports.outputs)
            out.push_back(m.var);
        return out;
    }
    const auto traits = engine::chain::node_kind_traits(node.type);
    switch (traits.record_variables) {
        case RecordVariables::none:
            break;
        case RecordVariables::extract:
            for (const auto& e : node.extract)
                out.push_back(e.var);
            break;
        case RecordVariables::utility:
            if (node.utility) out.push_back(node.utility->var);
            break;
        case RecordVariables::fields:
            for (const auto& f : node.fields)
                out.push_back(f.var);
            break;
    }
    for (const auto& variable : traits.config_variables) {
        if (auto name = engine::chain::checked_name(node, variable)) out.emplace_back(*name);
    }
    return out;
}

// The texts the chain check scans in a node (and its request's), in order.
template <typename OnText>
void for_each_scanned_text(const ChainNode& node, const schema::Request* request,
                           OnText&& on_text) {
    for (const auto& [k, v] : node.config)
        on_text(v);
    for (const auto& r : node.rules)
        on_text(r.expr);
    for (const auto& f : node.fields)
        on_text(f.value);
    for (const auto& m : node.ports.inputs)
        on_text(m.from);
    for (const auto& a : node.assertions) {
        if (a.expected) on_text(*a.expected);
    }
    if (node.utility) {
        for (const auto& [k, v] : node.utility->args)
            on_text(v);
    }
    if (request != nullptr) {
        bool any = false;
        engine::for_each_placeholder_text(*request, engine::TextReader::chain_check,
                                          [&](const std::string& text, auto&&) {
                                              any = true;
                                              on_text(text);
                                              return true;
                                          });
        // A request without texts still stands as one empty line.
        if (!any) on_text(std::string_view());
    }
}

// The placeholder names of the texts the chain check scans in a node (and
// its request's), as one scan of them joined by line feeds finds them.
std::vector<std::string> node_placeholder_names(const ChainNode& node,
                                                const schema::Request* request) {
    // A line feed never completes an opening, so the joined text holds one
    // only where a text does: most nodes need no joining at all.
    bool any_open = false;
    for_each_scanned_text(node, request, [&](std::string_view text) {
        any_open = any_open || text.find(engine::kPlaceholderOpen) != std::string_view::npos;
    });
    if (!any_open) return {};
    std::string joined;
    bool first = true;
    for_each_scanned_text(node, request, [&](std::string_view text) {
        if (!first) joined += '\n';
        first = false;
        joined.append(text);
    });
    return placeholder_names(joined);
}

bool is_unchecked_grpc(const schema::Request& request) {
    return request.protocol == schema::Protocol::grpc && request.grpc && request.grpc->proto_path;
}

}  // namespace

std::string ChainIssue::display() const {
    if (node) return fmt::format("node '{}': {}", *node, message);
    return message;
}

std::vector<ChainIssue> validate_chain(const Workspace& workspace, const schema::Chain& chain,
                                       const std::set<std::string>& env_var_names,
                                       const ProtoDescriber* describer) {
    using enum IssueSeverity;
    std::vector<ChainIssue> issues;
    if (chain.nodes.empty()) {
        issues.push_back({"chain has no nodes", std::nullopt, Warning, IssueKind::EmptyChain});
        return issues;
    }

    // Sized once: rehashing as a long chain's ids went in was a fifth of the check.
    const IdGraph graph(chain);
    // The first node of each id, by its graph position; an upstream walk
    // reads what that node produces.
    std::vector<const ChainNode*> first_node(graph.size(), nullptr);
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        if (!first_node[graph.node(i)]) first_node[graph.node(i)] = &chain.nodes[i];
    }

    std::vector<bool> targeted(graph.size(), false);
    for (const auto& edge : chain.edges) {
        for (const auto& [end, role] :
             {std::pair{&edge.source, "source"}, {&edge.target, "target"}}) {
            if (!graph.is_node_id(*end)) {
                issues.push_back({fmt::format("edge '{}' references unknown node '{}' as its {}",
                                              edge.id, *end, role),
                                  std::nullopt, Error, IssueKind::UnknownEdgeNode});
            }
        }
    }
    for (std::size_t i = 0; i < graph.size(); ++i) {
        for (auto to : graph.successors(i))
            targeted[to] = true;
    }

    std::vector<std::size_t> entries;
    std::vector<std::size_t> scripts;
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        if (!targeted[graph.node(i)]) entries.push_back(graph.node(i));
        if (chain.nodes[i].type == ChainNodeKind::script) scripts.push_back(graph.node(i));
    }
    const auto reached = walk(graph, entries);
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        if (!reached[graph.node(i)]) {
            const auto& node = chain.nodes[i];
            issues.push_back({fmt::format("node '{}' is never reached from an entry node", node.id),
                              node.id, Warning, IssueKind::Unreachable});
        }
    }
    const auto exempt = walk(graph, scripts);
    std::unordered_map<std::string_view, std::vector<std::string>> produced_by;
    // Each upstream walk stamps the ids it has seen with its own number, so
    // no walk clears what the one before it marked.
    std::vector<std::size_t> seen_by(graph.size(), 0);
    std::size_t walk_number = 0;

    for (std::size_t node_at = 0; node_at < chain.nodes.size(); ++node_at) {
        const auto& node = chain.nodes[node_at];
        const schema::Request* request = nullptr;
        if (node.type == ChainNodeKind::request) {
            auto resolved = node_request_ref(workspace, node);
            if (!resolved) {
                issues.push_back(
                    {resolved.error().display(), node.id, Error, IssueKind::RequestReference});
                continue;
            }
            request = *resolved;
            if (auto ok = check_chainable(workspace, node, *request, describer); !ok) {
                issues.push_back({ok.error().display(), node.id, Error, IssueKind::NotChainable});
            } else if (describer == nullptr && is_unchecked_grpc(*request)) {
                issues.push_back(
                    {fmt::format("chain node '{}' ({}): checking whether gRPC method {}/{} "
                                 "streams is not available in this build",
                                 node.id, request->name, request->grpc->service,
                                 request->grpc->method),
                     node.id, Warning, IssueKind::NotChainable});
            }
        }
        if (!exempt.empty() && exempt[graph.node(node_at)]) continue;

        // Only names the environment does not give need the upstream walk,
        // and the walk stops once every one of them is found: a long chain
        // whose nodes each use their neighbour's output stays linear.
        std::vector<std::string> needed;
        const auto names = node_placeholder_names(node, request);
        for (const auto& name : names) {
            if (!env_var_names.contains(name)) needed.push_back(name);
        }
        std::unordered_set<std::string> missing(needed.begin(), needed.end());
        if (!missing.empty()) {
            ++walk_number;
            std::deque<std::size_t> queue;
            for (auto from : graph.predecessors(graph.node(node_at))) {
                if (seen_by[from] != walk_number) {
                    seen_by[from] = walk_number;
                    queue.push_back(from);
                }
            }
            while (!queue.empty() && !missing.empty()) {
                const auto at = queue.front();
                queue.pop_front();
                const std::string_view id = graph.id(at);
                if (const ChainNode* producer = first_node[at]) {
                    auto cached = produced_by.find(id);
                    if (cached == produced_by.end()) {
                        cached = produced_by.emplace(id, produced_names(*producer)).first;
                    }
                    for (const auto& name : cached->second)
                        missing.erase(name);
                }
                for (auto from : graph.predecessors(at)) {
                    if (seen_by[from] != walk_number) {
                        seen_by[from] = walk_number;
                        queue.push_back(from);
                    }
                }
            }
        }
        for (const auto& name : needed) {
            if (!missing.contains(name)) continue;
            issues.push_back({fmt::format("{{{{{}}}}} is not produced by any upstream node{}", name,
                                          env_var_names.empty() ? "" : " or the environment"),
                              node.id, Warning, IssueKind::UnproducedVariable});
        }
    }
    return issues;
}

std::vector<ChainInput> chain_inputs(const schema::Chain& chain) {
    std::vector<ChainInput> out;
    for (const auto& node : chain.nodes) {
        if (node.type != ChainNodeKind::input) continue;
        out.push_back(
            {std::string(engine::chain::variable_name(node, engine::chain::node_variables::input)),
             node.id, config_value(node, engine::chain::kInputValueKey),
             config_value(node, "description"),
             config_value(node, "required") == std::optional<std::string>("true")});
    }
    return out;
}

}  // namespace quorvel::workspace::chain
