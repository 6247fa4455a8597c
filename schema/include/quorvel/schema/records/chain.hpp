/*
 * Value structs hold a chain as a list of nodes and a separate list of edges that refer to their
 * ends by string. Every node has the same struct whatever its type, with payload members that stay
 * empty when the type has no use for them. RecordTraits specialisations give the file keys, and
 * nested records such as ports, rules and extractions are described by their own traits. Settings
 * at chain level and at node level are both optional, so an unset choice remains visible to the
 * code that runs the chain.
 */
#pragma once
// A chain file: a directed graph of nodes (requests, data, assertions,
// scripts, control flow) in a main and a teardown region.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::schema {

// Equality compares the coordinates exactly, without a tolerance, so a node moved by the smallest
// fraction makes the chain unequal to its former self.
struct NodePosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const NodePosition&, const NodePosition&) = default;
};

struct PortMapping {
    std::string var;
    std::string from;  // a template, resolved when the node runs
    friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

struct NodePorts {
    // Both flags start as true, so a node whose file says nothing about its ports has them
    // enabled; turning one off takes an explicit false.
    bool input_enabled = true;
    bool output_enabled = true;
    std::vector<PortMapping> inputs;
    std::vector<PortMapping> outputs;
    // Unset and 0 are different values here: the first says nothing about retries, the second asks
    // for none.
    std::optional<std::uint32_t> retry;
    std::optional<std::uint64_t> retry_delay_ms;
    friend bool operator==(const NodePorts&, const NodePorts&) = default;
};

struct ChainRequestRef {
    std::optional<std::string> collection;
    std::optional<std::string> name;
    // The trailing underscore is needed because inline is a C++ keyword; the traits give the file
    // key without it. The box can be empty, as when the request is named through collection and
    // name instead.
    Boxed<Request> inline_;  // the key `inline`
    friend bool operator==(const ChainRequestRef&, const ChainRequestRef&) = default;
};

struct UtilityNode {
    UtilityFn fn = UtilityFn::uuid;
    std::string var;
    TextMap args;
    friend bool operator==(const UtilityNode&, const UtilityNode&) = default;
};

struct BranchRule {
    std::string expr;  // empty or blank: always matches
    // The port is the only required key of a rule, since a rule without a place to go would have
    // no effect.
    std::string port;
    std::string label;
    friend bool operator==(const BranchRule&, const BranchRule&) = default;
};

struct SetField {
    std::string var;
    std::string value;
    friend bool operator==(const SetField&, const SetField&) = default;
};

struct ChainNode {
    std::string id;
    // The member is called type, like its file key, and its value decides which of the payloads
    // below are meaningful; the struct does not enforce the match.
    ChainNodeKind type = ChainNodeKind::request;
    NodePosition position;
    // The payloads only some kinds carry, and the ports few nodes change,
    // are boxed: held inline, each would cost every node its size, and a
    // long chain is mostly requests and assertions.
    Boxed<ChainRequestRef> request;
    // The lists are plain vectors, not boxes: an empty one is small, and it already says that the
    // node has no entries.
    std::vector<Extraction> extract;
    Boxed<UtilityNode> utility;
    std::vector<BranchRule> rules;
    TextMap config;
    Boxed<std::string> script;
    std::vector<Assertion> assertions;
    std::vector<SetField> fields;
    // Unlike the Boxed payloads, ports is listed as defaulted, so absent ports stand for a default
    // NodePorts and not for a missing one: both sides enabled, no mappings and no retry.
    BoxedDefaults<NodePorts> ports;
    // The same choice exists in ChainSettings. Unset is kept apart from abort, so a node that says
    // nothing can be told from one that asks to abort.
    std::optional<NodeErrorPolicy> on_error;
    // Unset is distinct from main, although main is the zero value of the enumeration.
    std::optional<ChainRegion> region;
    friend bool operator==(const ChainNode&, const ChainNode&) = default;
};

struct ChainEdge {
    std::string id;
    // Source and target are strings rather than pointers or indices, so the node list can be
    // reordered or reallocated freely, but a node given a new id needs its edges changed with it.
    std::string source;
    std::string target;
    std::optional<std::string> source_handle;
    friend bool operator==(const ChainEdge&, const ChainEdge&) = default;
};

struct ChainSettings {
    // Both time limits are in milliseconds, so five seconds is 5000. Each is unset on its own,
    // which differs from a limit of 0.
    std::optional<std::uint64_t> timeout_ms;
    std::optional<NodeErrorPolicy> on_error;
    std::optional<std::uint64_t> teardown_timeout_ms;
    friend bool operator==(const ChainSettings&, const ChainSettings&) = default;
};

struct Chain {
    std::uint32_t format_version = 0;
    std::string name;
    std::vector<ChainNode> nodes;
    std::vector<ChainEdge> edges;
    std::optional<ChainSettings> settings;
    friend bool operator==(const Chain&, const Chain&) = default;
};

template <>
struct RecordTraits<NodePosition> {
    static constexpr std::string_view name = "NodePosition";
    // The zero initialisers do not make the keys optional: a node in a file has to give both x and
    // y.
    static constexpr auto fields =
        std::tuple{required("x", &NodePosition::x), required("y", &NodePosition::y)};
};

template <>
struct RecordTraits<PortMapping> {
    static constexpr std::string_view name = "PortMapping";
    static constexpr auto fields =
        std::tuple{required("var", &PortMapping::var), required("from", &PortMapping::from)};
};

template <>
struct RecordTraits<NodePorts> {
    static constexpr std::string_view name = "NodePorts";
    static constexpr auto fields =
        std::tuple{defaulted("inputEnabled", &NodePorts::input_enabled),
                   defaulted("outputEnabled", &NodePorts::output_enabled),
                   defaulted("inputs", &NodePorts::inputs),
                   defaulted("outputs", &NodePorts::outputs),
                   optional("retry", &NodePorts::retry),
                   optional("retryDelayMs", &NodePorts::retry_delay_ms)};
};

template <>
struct RecordTraits<ChainRequestRef> {
    static constexpr std::string_view name = "ChainRequestRef";
    // All three keys are optional because a reference can take either form, a saved request by
    // name or a whole request in place.
    static constexpr auto fields = std::tuple{optional("collection", &ChainRequestRef::collection),
                                              optional("name", &ChainRequestRef::name),
                                              optional("inline", &ChainRequestRef::inline_)};
};

template <>
struct RecordTraits<UtilityNode> {
    static constexpr std::string_view name = "UtilityNode";
    static constexpr auto fields =
        std::tuple{required("fn", &UtilityNode::fn), required("var", &UtilityNode::var),
                   defaulted("args", &UtilityNode::args)};
};

template <>
struct RecordTraits<BranchRule> {
    static constexpr std::string_view name = "BranchRule";
    // The expr key may be left out, which gives the empty string and so a rule that always
    // matches: a rule with only the port "else" serves as a catch-all.
    static constexpr auto fields =
        std::tuple{defaulted("expr", &BranchRule::expr), required("port", &BranchRule::port),
                   defaulted("label", &BranchRule::label)};
};

template <>
struct RecordTraits<SetField> {
    static constexpr std::string_view name = "SetField";
    // The value is required, so setting a variable to the empty string has to be written out and
    // cannot be confused with a forgotten key.
    static constexpr auto fields =
        std::tuple{required("var", &SetField::var), required("value", &SetField::value)};
};

template <>
struct RecordTraits<ChainNode> {
    using N = ChainNode;
    static constexpr std::string_view name = "ChainNode";
    // Boxed members pair with optional and plain containers with defaulted. A new member should
    // follow the same pairing, or absence and emptiness would be confused.
    static constexpr auto fields = std::tuple{required("id", &N::id),
                                              required("type", &N::type),
                                              required("position", &N::position),
                                              optional("request", &N::request),
                                              defaulted("extract", &N::extract),
                                              optional("utility", &N::utility),
                                              defaulted("rules", &N::rules),
                                              defaulted("config", &N::config),
                                              optional("script", &N::script),
                                              defaulted("assertions", &N::assertions),
                                              defaulted("fields", &N::fields),
                                              defaulted("ports", &N::ports),
                                              optional("onError", &N::on_error),
                                              optional("region", &N::region)};
};

template <>
struct RecordTraits<ChainEdge> {
    static constexpr std::string_view name = "ChainEdge";
    static constexpr auto fields =
        std::tuple{required("id", &ChainEdge::id), required("source", &ChainEdge::source),
                   required("target", &ChainEdge::target),
                   optional("sourceHandle", &ChainEdge::source_handle)};
};

template <>
struct RecordTraits<ChainSettings> {
    static constexpr std::string_view name = "ChainSettings";
    static constexpr auto fields =
        std::tuple{optional("timeoutMs", &ChainSettings::timeout_ms),
                   optional("onError", &ChainSettings::on_error),
                   optional("teardownTimeoutMs", &ChainSettings::teardown_timeout_ms)};
};

template <>
struct RecordTraits<Chain> {
    static constexpr std::string_view name = "Chain";
    // A file with only formatVersion and name describes a chain with no nodes and no edges.
    static constexpr auto fields =
        std::tuple{required("formatVersion", &Chain::format_version),
                   required("name", &Chain::name), defaulted("nodes", &Chain::nodes),
                   defaulted("edges", &Chain::edges), optional("settings", &Chain::settings)};
};

}  // namespace quorvel::schema
