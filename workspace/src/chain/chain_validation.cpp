#include "quorvel/workspace/chain/chain_validation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>

#include "quorvel/engine/chain/flat_adjacency.hpp"
#include "quorvel/engine/chain/node_kinds.hpp"
#include "quorvel/engine/placeholder/placeholder_syntax.hpp"
#include "quorvel/engine/placeholder/request_texts.hpp"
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
// first; the starts themselves are included. One flag per id, even without
// starts: a chain whose nodes all lie on cycles has no entry to walk from.
std::vector<bool> walk(const IdGraph& graph, const std::vector<std::size_t>& starts) {
    std::vector<bool> seen(graph.size(), false);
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

// The strongly connected components of the graph (Tarjan's, without
// recursion so a long chain needs no deep stack). A component is numbered
// only after every component it reaches, so every ancestor of an id lies in
// a component numbered no lower than the id's own, and equal only when both
// share a cycle. The result is each id's component.
std::vector<std::uint32_t> components(const IdGraph& graph) {
    constexpr auto unvisited = std::numeric_limits<std::uint32_t>::max();
    const auto n = static_cast<std::uint32_t>(graph.size());
    std::vector<std::uint32_t> out(n, unvisited);
    std::vector<std::uint32_t> order(n, unvisited);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<bool> on_stack(n, false);
    std::vector<std::uint32_t> stack;
    // Each frame is an id and how many of its successors it has taken.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::uint32_t next_order = 0;
    std::uint32_t numbered = 0;
    const auto enter = [&](std::uint32_t id) {
        order[id] = low[id] = next_order++;
        stack.push_back(id);
        on_stack[id] = true;
        frames.emplace_back(id, 0);
    };
    for (std::uint32_t root = 0; root < n; ++root) {
        if (order[root] != unvisited) continue;
        enter(root);
        while (!frames.empty()) {
            auto& [at, taken] = frames.back();
            const auto next = graph.successors(at);
            if (taken < next.size()) {
                const auto to = next[taken++];
                if (order[to] == unvisited) {
                    enter(to);
                } else if (on_stack[to]) {
                    low[at] = std::min(low[at], order[to]);
                }
                continue;
            }
            const auto done = at;
            frames.pop_back();
            if (!frames.empty()) {
                const auto parent = frames.back().first;
                low[parent] = std::min(low[parent], low[done]);
            }
            if (low[done] != order[done]) continue;
            std::uint32_t member = 0;
            do {
                member = stack.back();
                stack.pop_back();
                on_stack[member] = false;
                out[member] = numbered;
            } while (member != done);
            ++numbered;
        }
    }
    return out;
}

std::optional<std::string> config_value(const ChainNode& node, std::string_view key) {
    auto it = node.config.find(std::string(key));
    if (it == node.config.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> produced_names(const ChainNode& node) {
    std::vector<std::string> out;
    if (!node.ports->outputs.empty()) {
        for (const auto& m : node.ports->outputs)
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
    for (const auto& m : node.ports->inputs)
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

// Edges that name no node.
void check_edges(const schema::Chain& chain, const IdGraph& graph,
                 std::vector<ChainIssue>& issues) {
    using enum IssueSeverity;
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
}

// Nodes no entry node (one no edge targets) reaches; answers the ids a
// script node reaches, whose placeholders the script may fill.
std::vector<bool> check_reachability(const schema::Chain& chain, const IdGraph& graph,
                                     std::vector<ChainIssue>& issues) {
    using enum IssueSeverity;
    std::vector<bool> targeted(graph.size(), false);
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
    return walk(graph, scripts);
}

// In node order: what each node's request raises, and the names each node
// needs from upstream (those the environment does not give), once each.
// Both are kept flat, not per node: in a long chain most nodes raise
// nothing and need nothing.
struct RequestIssue {
    std::size_t node_at;
    ChainIssue issue;
};
struct Need {
    std::size_t node_at;
    std::string name;
    bool produced = false;  // by an ancestor
};
struct NodeFindings {
    std::vector<RequestIssue> request_issues;
    std::vector<Need> needs;
};

NodeFindings gather_needs(const Workspace& workspace, const schema::Chain& chain,
                          const IdGraph& graph, const std::vector<bool>& exempt,
                          const std::set<std::string>& env_var_names,
                          const ProtoDescriber* describer) {
    using enum IssueSeverity;
    NodeFindings found;
    auto& request_issues = found.request_issues;
    auto& needs = found.needs;
    for (std::size_t node_at = 0; node_at < chain.nodes.size(); ++node_at) {
        const auto& node = chain.nodes[node_at];
        const schema::Request* request = nullptr;
        if (node.type == ChainNodeKind::request) {
            auto resolved = node_request_ref(workspace, node);
            if (!resolved) {
                request_issues.push_back(
                    {node_at,
                     {resolved.error().display(), node.id, Error, IssueKind::RequestReference}});
                continue;
            }
            request = *resolved;
            if (auto ok = check_chainable(workspace, node, *request, describer); !ok) {
                request_issues.push_back(
                    {node_at, {ok.error().display(), node.id, Error, IssueKind::NotChainable}});
            } else if (describer == nullptr && is_unchecked_grpc(*request)) {
                request_issues.push_back(
                    {node_at,
                     {fmt::format("chain node '{}' ({}): checking whether gRPC method {}/{} "
                                  "streams is not available in this build",
                                  node.id, request->name, request->grpc->service,
                                  request->grpc->method),
                      node.id, Warning, IssueKind::NotChainable}});
            }
        }
        if (exempt[graph.node(node_at)]) continue;
        for (auto& name : node_placeholder_names(node, request)) {
            if (!env_var_names.contains(name)) needs.push_back({node_at, std::move(name)});
        }
    }
    return found;
}

// Marks each need that an ancestor of its node produces. Each needed name
// is looked for once for the whole chain, not once per node: a walk forward
// from its producers marks every id that has one as an ancestor, and its
// users read the marks. The walk enters no component numbered below its
// lowest user's, since no id there reaches a user, and stops once it has
// reached them all; a name no node produces needs no walk. So a long chain
// costs one pass per name over the stretch between its producers and its
// users, whether its nodes use their neighbours' outputs, the first node's,
// or none at all.
void mark_produced(const schema::Chain& chain, const IdGraph& graph, std::vector<Need>& needs) {
    if (needs.empty()) return;
    // The first node of each id, by its graph position; an upstream walk
    // reads what that node produces.
    std::vector<const ChainNode*> first_node(graph.size(), nullptr);
    for (std::size_t i = 0; i < chain.nodes.size(); ++i) {
        if (!first_node[graph.node(i)]) first_node[graph.node(i)] = &chain.nodes[i];
    }
    const auto component = components(graph);
    // Per name, its needs, by their place in `needs`.
    std::unordered_map<std::string_view, std::vector<std::size_t>> users;
    for (std::size_t k = 0; k < needs.size(); ++k)
        users[needs[k].name].push_back(k);
    std::unordered_map<std::string_view, std::vector<std::size_t>> producers;
    for (std::size_t at = 0; at < graph.size(); ++at) {
        if (first_node[at] == nullptr) continue;
        for (const auto& name : produced_names(*first_node[at])) {
            if (auto it = users.find(name); it != users.end()) producers[it->first].push_back(at);
        }
    }
    // Each walk stamps the ids it has reached, and the ids its users sit
    // at, with its own number, so no walk clears what the one before
    // marked.
    std::vector<std::size_t> reached_by(graph.size(), 0);
    std::vector<std::size_t> wanted_by(graph.size(), 0);
    std::size_t walk_number = 0;
    std::vector<std::size_t> queue;
    for (const auto& [name, uses] : users) {
        const auto from = producers.find(name);
        if (from == producers.end()) continue;
        ++walk_number;
        auto floor = std::numeric_limits<std::uint32_t>::max();
        std::size_t unreached = 0;
        for (auto k : uses) {
            const auto at = graph.node(needs[k].node_at);
            floor = std::min(floor, component[at]);
            if (wanted_by[at] != walk_number) {
                wanted_by[at] = walk_number;
                ++unreached;
            }
        }
        queue.clear();
        const auto reach = [&](std::size_t at) {
            if (reached_by[at] == walk_number || component[at] < floor) return;
            reached_by[at] = walk_number;
            queue.push_back(at);
            if (wanted_by[at] == walk_number) --unreached;
        };
        for (auto producer : from->second) {
            for (auto to : graph.successors(producer))
                reach(to);
        }
        for (std::size_t head = 0; head < queue.size() && unreached > 0; ++head) {
            for (auto to : graph.successors(queue[head]))
                reach(to);
        }
        for (auto k : uses) {
            if (reached_by[graph.node(needs[k].node_at)] == walk_number) needs[k].produced = true;
        }
    }
}

// The issues of both lists, in node order: per node, its request's issues,
// then the names nothing upstream produces.
void merge_in_node_order(const schema::Chain& chain, NodeFindings& found,
                         const std::set<std::string>& env_var_names,
                         std::vector<ChainIssue>& issues) {
    using enum IssueSeverity;
    auto& request_issues = found.request_issues;
    auto& needs = found.needs;
    auto next_issue = request_issues.begin();
    auto next_need = needs.begin();
    while (next_issue != request_issues.end() || next_need != needs.end()) {
        const bool issue_first =
            next_need == needs.end() ||
            (next_issue != request_issues.end() && next_issue->node_at <= next_need->node_at);
        if (issue_first) {
            issues.push_back(std::move(next_issue->issue));
            ++next_issue;
            continue;
        }
        if (!next_need->produced) {
            issues.push_back(
                {fmt::format("{{{{{}}}}} is not produced by any upstream node{}", next_need->name,
                             env_var_names.empty() ? "" : " or the environment"),
                 chain.nodes[next_need->node_at].id, Warning, IssueKind::UnproducedVariable});
        }
        ++next_need;
    }
}

}  // namespace

std::string ChainIssue::display() const {
    if (node) return fmt::format("node '{}': {}", *node, message);
    return message;
}

std::vector<ChainIssue> validate_chain(const Workspace& workspace, const schema::Chain& chain,
                                       const std::set<std::string>& env_var_names,
                                       const ProtoDescriber* describer) {
    std::vector<ChainIssue> issues;
    if (chain.nodes.empty()) {
        issues.push_back(
            {"chain has no nodes", std::nullopt, IssueSeverity::Warning, IssueKind::EmptyChain});
        return issues;
    }
    // Sized once: rehashing as a long chain's ids went in was a fifth of the check.
    const IdGraph graph(chain);
    check_edges(chain, graph, issues);
    const std::vector<bool> exempt = check_reachability(chain, graph, issues);
    NodeFindings found = gather_needs(workspace, chain, graph, exempt, env_var_names, describer);
    mark_produced(chain, graph, found.needs);
    merge_in_node_order(chain, found, env_var_names, issues);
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
