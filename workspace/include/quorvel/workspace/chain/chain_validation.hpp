#pragma once
// Static checks of a chain, without the network: its graph, its request
// nodes and the placeholders its nodes use. Validation never fails; every
// problem becomes a ChainIssue, and the caller decides what they mean.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/chain/proto_describer.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::workspace::chain {

enum class IssueSeverity : std::uint8_t { Error = 0, Warning = 1 };

// Which check raised an issue.
enum class IssueKind : std::uint8_t {
    EmptyChain = 0,
    UnknownEdgeNode = 1,
    Unreachable = 2,
    RequestReference = 3,
    NotChainable = 4,
    UnproducedVariable = 5,
};

struct ChainIssue {
    std::string message;
    std::optional<std::string> node;
    IssueSeverity severity = IssueSeverity::Error;
    IssueKind kind = IssueKind::EmptyChain;

    // "node '{id}': {message}", or the message alone without a node.
    std::string display() const;
    friend bool operator==(const ChainIssue&, const ChainIssue&) = default;
};

// One declared input of a chain, from an `input` node's config.
struct ChainInput {
    std::string var;  // config "var", else "value"
    std::string node;
    std::optional<std::string> default_;
    std::optional<std::string> description;
    bool required = false;  // config "required" is exactly "true"
    friend bool operator==(const ChainInput&, const ChainInput&) = default;
};

// Issues in this order: the empty-chain warning alone; else edge errors (edge
// order), unreachable warnings (node order), then per node its request error
// and its variable warnings. `env_var_names` holds every variable the
// workspace's environments declare. Without a describer, a gRPC request node
// with a `.proto` file gets a warning that its streaming check is not available.
std::vector<ChainIssue> validate_chain(const Workspace& workspace, const schema::Chain& chain,
                                       const std::set<std::string>& env_var_names,
                                       const ProtoDescriber* describer = nullptr);

std::vector<ChainInput> chain_inputs(const schema::Chain& chain);

// The placeholder names of a text, each once, in order of first appearance:
// a name of the placeholder grammar after "{{" and optional white space; no
// closing braces needed.
std::vector<std::string> placeholder_names(std::string_view text);

}  // namespace quorvel::workspace::chain
