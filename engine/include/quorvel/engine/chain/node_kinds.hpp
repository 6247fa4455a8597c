#pragma once
// What each chain node kind is, written once: the chain variables it names
// in its `config` (key and default), the record whose entries name further
// variables, and whether it waits. The executor, the chain check and the
// runner's input binding read these; a new kind is one case in
// node_kind_traits, which the compiler asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quorvel/schema/records/chain.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::chain {

// Whether the chain check counts a variable the node sets.
enum class CheckCounts : std::uint8_t {
    always,      // the configured name, else the default
    when_named,  // only a configured name, though the node uses the default
    never,       // the check exempts everything after the node instead
};

// A chain variable a node sets, named by a `config` entry.
struct ConfigVariable {
    std::string_view key;           // empty: no variable (an unused row slot)
    std::string_view fallback_key;  // when `key` is absent, this entry's text names it
    std::string_view fallback;      // the name when neither entry is given; empty: none
    CheckCounts checked = CheckCounts::always;
};

namespace node_variables {
inline constexpr ConfigVariable input{"var", {}, "value"};
// Without `var`, named after the variable it reads (`key`).
inline constexpr ConfigVariable environment{"var", "key", {}};
inline constexpr ConfigVariable result{"var", {}, "result"};  // math, transform
// A script may set any name, so the check looks at nothing after it.
inline constexpr ConfigVariable script_result{"var", {}, "result", CheckCounts::never};
inline constexpr ConfigVariable aggregate_list{"intoVar", {}, "items"};
inline constexpr ConfigVariable loop_item{"itemVar", {}, {}};
inline constexpr ConfigVariable loop_index{"indexVar", {}, "index", CheckCounts::when_named};
}  // namespace node_variables

// The `config` entry an input node takes its value from (the runner binds
// data rows and --var values by writing it).
inline constexpr std::string_view kInputValueKey = "value";

// The record of a node whose entries each name a variable the node sets.
enum class RecordVariables : std::uint8_t { none, extract, utility, fields };

struct NodeKindTraits {
    std::array<ConfigVariable, 2> config_variables{};
    RecordVariables record_variables = RecordVariables::none;
    // It may block (network, script, timer), so the chain's deadline is
    // checked again once it returns.
    bool waits = false;
};

constexpr NodeKindTraits node_kind_traits(schema::ChainNodeKind kind) {
    namespace v = node_variables;
    using enum schema::ChainNodeKind;
    switch (kind) {
        case request:
            return {.record_variables = RecordVariables::extract, .waits = true};
        case input:
            return {.config_variables = {v::input}};
        case environment:
            return {.config_variables = {v::environment}};
        case math:
        case transform:
            return {.config_variables = {v::result}};
        case generator:
            return {.record_variables = RecordVariables::utility};
        case set:
            return {.record_variables = RecordVariables::fields};
        case aggregate:
            return {.config_variables = {v::aggregate_list}};
        case script:
            return {.config_variables = {v::script_result}, .waits = true};
        case loop:
            return {.config_variables = {v::loop_item, v::loop_index}};
        case delay:
            return {.waits = true};
        case assert_:
        case condition:
        case router:
        case merge:
        case split:
            return {};
    }
    return {};
}

// The name given in the node's `config`: the key's text, else the fallback
// key's; none when neither is there.
std::optional<std::string_view> configured_name(const schema::ChainNode& node,
                                                const ConfigVariable& variable);

// The name the node sets the variable under: the configured name, else the
// default (empty when it has none).
std::string_view variable_name(const schema::ChainNode& node, const ConfigVariable& variable);

// The name the chain check counts for the variable, none when it counts none.
std::optional<std::string_view> checked_name(const schema::ChainNode& node,
                                             const ConfigVariable& variable);

}  // namespace quorvel::engine::chain
