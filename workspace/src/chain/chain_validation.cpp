#include "quorvel/workspace/chain/chain_validation.hpp"

#include <fmt/format.h>

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "quorvel/engine/chain/node_kinds.hpp"
#include "quorvel/engine/core/request_texts.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"

namespace quorvel::workspace::chain {
namespace {

using engine::chain::RecordVariables;
using schema::ChainNode;
using schema::ChainNodeKind;
using IdList = std::vector<std::string_view>;
using Adjacency = std::unordered_map<std::string_view, IdList>;

// Every id reached from the starts along the adjacency, breadth first; the
// starts themselves are included.
std::unordered_set<std::string_view> walk(const IdList& starts, const Adjacency& next) {
    std::unordered_set<std::string_view> seen(starts.empty() ? 0 : next.size() + starts.size());
    std::deque<std::string_view> queue;
    for (auto id : starts) {
        if (seen.insert(id).second) queue.push_back(id);
    }
    while (!queue.empty()) {
        const auto id = queue.front();
        queue.pop_front();
        auto it = next.find(id);
        if (it == next.end()) continue;
        for (auto to : it->second) {
            if (seen.insert(to).second) queue.push_back(to);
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

// The texts of a request the chain check scans, joined by line feeds.
std::string request_text(const schema::Request& r) {
    std::vector<std::string_view> parts;
    engine::for_each_placeholder_text(r, engine::TextReader::chain_check,
                                      [&](const std::string& text, auto&&) {
                                          parts.push_back(text);
                                          return true;
                                      });
    return fmt::format("{}", fmt::join(parts, "\n"));
}

std::string node_text(const ChainNode& node, const schema::Request* request) {
    std::vector<std::string_view> parts;
    for (const auto& [k, v] : node.config)
        parts.push_back(v);
    for (const auto& r : node.rules)
        parts.push_back(r.expr);
    for (const auto& f : node.fields)
        parts.push_back(f.value);
    for (const auto& m : node.ports.inputs)
        parts.push_back(m.from);
    for (const auto& a : node.assertions) {
        if (a.expected) parts.push_back(*a.expected);
    }
    if (node.utility) {
        for (const auto& [k, v] : node.utility->args)
            parts.push_back(v);
    }
    std::string joined_request;
    if (request != nullptr) {
        joined_request = request_text(*request);
        parts.push_back(joined_request);
    }
    return fmt::format("{}", fmt::join(parts, "\n"));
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
    std::unordered_set<std::string_view> ids(chain.nodes.size());
    std::unordered_multimap<std::string_view, const ChainNode*> by_id(chain.nodes.size());
    for (const auto& node : chain.nodes) {
        ids.insert(node.id);
        by_id.emplace(node.id, &node);
    }

    Adjacency successors(chain.edges.size());
    Adjacency predecessors(chain.edges.size());
    std::unordered_set<std::string_view> targets(chain.edges.size());
    for (const auto& edge : chain.edges) {
        for (const auto& [end, role] :
             {std::pair{&edge.source, "source"}, {&edge.target, "target"}}) {
            if (!ids.contains(*end)) {
                issues.push_back({fmt::format("edge '{}' references unknown node '{}' as its {}",
                                              edge.id, *end, role),
                                  std::nullopt, Error, IssueKind::UnknownEdgeNode});
            }
        }
        successors[edge.source].push_back(edge.target);
        predecessors[edge.target].push_back(edge.source);
        targets.insert(edge.target);
    }

    IdList entries;
    IdList scripts;
    for (const auto& node : chain.nodes) {
        if (!targets.contains(node.id)) entries.push_back(node.id);
        if (node.type == ChainNodeKind::script) scripts.push_back(node.id);
    }
    const auto reached = walk(entries, successors);
    for (const auto& node : chain.nodes) {
        if (!reached.contains(node.id)) {
            issues.push_back({fmt::format("node '{}' is never reached from an entry node", node.id),
                              node.id, Warning, IssueKind::Unreachable});
        }
    }
    const auto exempt = walk(scripts, successors);
    std::unordered_map<std::string_view, std::vector<std::string>> produced_by;

    for (const auto& node : chain.nodes) {
        std::optional<schema::Request> request;
        if (node.type == ChainNodeKind::request) {
            auto resolved = node_request(workspace, node);
            if (!resolved) {
                issues.push_back(
                    {resolved.error().display(), node.id, Error, IssueKind::RequestReference});
                continue;
            }
            request = std::move(*resolved);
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
        if (exempt.contains(node.id)) continue;

        // Only names the environment does not give need the upstream walk,
        // and the walk stops once every one of them is found: a long chain
        // whose nodes each use their neighbour's output stays linear.
        std::vector<std::string> needed;
        const auto names = placeholder_names(node_text(node, request ? &*request : nullptr));
        for (const auto& name : names) {
            if (!env_var_names.contains(name)) needed.push_back(name);
        }
        std::unordered_set<std::string> missing(needed.begin(), needed.end());
        if (!missing.empty()) {
            std::unordered_set<std::string_view> seen;
            std::deque<std::string_view> queue;
            if (auto it = predecessors.find(node.id); it != predecessors.end()) {
                for (auto id : it->second) {
                    if (seen.insert(id).second) queue.push_back(id);
                }
            }
            while (!queue.empty() && !missing.empty()) {
                const auto id = queue.front();
                queue.pop_front();
                auto [lo, hi] = by_id.equal_range(id);
                for (auto it = lo; it != hi; ++it) {
                    auto cached = produced_by.find(id);
                    if (cached == produced_by.end()) {
                        cached = produced_by.emplace(id, produced_names(*it->second)).first;
                    }
                    for (const auto& name : cached->second)
                        missing.erase(name);
                }
                if (auto next = predecessors.find(id); next != predecessors.end()) {
                    for (auto to : next->second) {
                        if (seen.insert(to).second) queue.push_back(to);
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
