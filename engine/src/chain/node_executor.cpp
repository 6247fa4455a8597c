// The work of each node kind.

#include "chain/node_executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "chain/expressions.hpp"
#include "chain/node_config.hpp"
#include "dynamic/utility_values.hpp"
#include "path/value_extraction.hpp"
#include "quorvel/engine/chain/node_kinds.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"
#include "text/number_text.hpp"

namespace quorvel::engine::chain {
namespace {

using Kind = schema::ChainNodeKind;
using Result = std::expected<NodeOutcome, EngineError>;

std::unexpected<EngineError> deadline_passed(const schema::ChainNode& node) {
    // The region executor replaces this with the chain's own time-out text.
    return std::unexpected(
        EngineError::timeout(fmt::format("node '{}' reached the deadline", node.id)));
}

// For the nodes that send nothing: the outcome has a null response, and unless a port is named all
// ports are taken.
NodeOutcome with_vars(engine::VariableMap vars, PortChoice ports = PortChoice::all()) {
    return NodeOutcome{nullptr, std::move(vars), std::move(ports)};
}

// One attempt: send, re-authenticate at most once, run the post hook.
[[nodiscard]] std::expected<EngineResponse, EngineError> attempt_request(
    ChainHost& host, const NodeCall& call, const schema::Environment& environment) {
    const auto& id = call.node.id;
    auto sent = host.send_reauthenticating(id, *call.request, environment, call.deadline);
    if (!sent) return std::unexpected(std::move(sent.error()));
    EngineResponse response = std::move(sent->response);
    // The hook gets the response by reference and may replace it, so it has to run before the
    // response is returned for extraction. A hook that fails makes the whole attempt fail, and
    // run_request may then send again.
    if (auto hooked = host.run_post_script(id, *call.request, environment, response, call.deadline);
        !hooked) {
        return std::unexpected(std::move(hooked.error()));
    }
    return response;
}

// Sends until one attempt succeeds or the retries run out, then turns that response into
// variables. Logs and the flaky mark go to `places`; the response and the variables go into the
// outcome.
Result run_request(ChainHost& host, const NodeCall& call, NodePlaces& places) {
    const auto& node = call.node;
    if (!call.request) {
        return std::unexpected(EngineError::unknown_request(
            fmt::format("chain node '{}' (unresolved request)", node.id)));
    }
    // Every attempt and re-send uses the variables as they were at the start
    // (nothing writes them while the node runs).
    std::optional<schema::Environment> copied;
    // The copy is made only when the caller gives no ready scope; `copied` is declared outside so
    // that the reference below stays valid through all attempts.
    if (!call.scope) copied = schema::Environment{call.environment_name, call.variables};
    const schema::Environment& environment = call.scope ? *call.scope : *copied;
    // The retry setting counts the sends after the first, so 2 gives 3 attempts. The addition is
    // done in 64 bits so that the largest 32-bit setting does not wrap to 0, and the sum is then
    // capped to 32 bits.
    const std::uint64_t attempts =
        node.ports->retry ? std::min<std::uint64_t>(std::uint64_t{*node.ports->retry} + 1,
                                                    std::numeric_limits<std::uint32_t>::max())
                          : 1;
    std::optional<EngineResponse> response;
    std::optional<EngineError> last_error;
    std::uint64_t attempt = 0;
    for (; attempt < attempts; ++attempt) {
        auto result = attempt_request(host, call, environment);
        if (result) {
            response = std::move(*result);
            break;
        }
        // Within a chain, a request's variables are what the earlier steps
        // produced.
        if (auto* unresolved = result.error().unresolved()) {
            unresolved->location =
                fmt::format("{} (chain node '{}')", unresolved->location, node.id);
            unresolved->scope = EngineError::Scope::earlier_step;
            return std::unexpected(std::move(result.error()));
        }
        last_error = std::move(result.error());
        // The pause comes only between attempts, not after the last one. If the deadline falls
        // within the pause, the node reports a time-out in place of the last send error.
        if (attempt + 1 < attempts && node.ports->retry_delay_ms) {
            if (!wait_ms(*node.ports->retry_delay_ms, call.deadline)) return deadline_passed(node);
        }
    }
    // The loop leaves either a response or an error behind, so `last_error` is set whenever
    // `response` is empty.
    if (!response) return std::unexpected(std::move(*last_error));

    // The index of the attempt that succeeded: 0 means the first send worked, and 1 or more means
    // that at least one failed before it.
    places.flaky = attempt > 0;
    // The response's own variables go in first, so an extraction with the same name replaces the
    // value.
    engine::VariableMap vars = response->vars;
    for (const auto& log : response->logs)
        places.logs.push_back(log.line);
    // The view is built over `*response`, so the extractions must be finished before the response
    // is moved into the outcome below. A failed extraction fails the node without another send.
    const auto view = path::ResponseView::of(*response);
    for (const auto& extraction : node.extract) {
        auto value = path::extract_value(path::ExtractionView::of(extraction), view);
        if (!value) return std::unexpected(std::move(value.error()));
        vars[extraction.var] = std::move(*value);
    }
    // The request as sent is read only by the post hook, which has run, so
    // it is not kept.
    response->request.reset();
    return NodeOutcome{std::make_shared<EngineResponse>(std::move(*response)), std::move(vars),
                       PortChoice::all()};
}

// Appends one value to the list kept as JSON text in a variable and returns the new list under the
// same name. With "[1]" in the list and "2" in the source variable the result is "[1,2]". The
// call's variables are only read here.
Result run_aggregate(const NodeCall& call) {
    const auto& node = call.node;
    const auto lookup = [&](std::string_view name) -> std::string_view {
        const auto it = call.variables.find(std::string(name));
        return it == call.variables.end() ? std::string_view{} : std::string_view(it->second);
    };
    const std::string_view into = variable_name(node, node_variables::aggregate_list);
    const std::string_view from_text = lookup(config_or(node, "fromVar", ""));
    nlohmann::ordered_json item;
    if (auto value = path::parse_json_value(from_text, path::NumberTexts::kept)) {
        item = std::move(*value);
    } else {
        // Text that is not JSON is added as a JSON string, so abc becomes "abc" in the list. An
        // absent source variable reads as empty text.
        item = std::string(from_text);
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The earlier items are taken over only when the variable holds a JSON array. An absent or
    // different value starts a new list, so the first pass needs no set-up.
    if (auto current = path::parse_json_value(lookup(into), path::NumberTexts::kept);
        current && current->is_array()) {
        list = std::move(*current);
    }
    list.push_back(std::move(item));
    return with_vars({{std::string(into), text::compact_json(list)}});
}

// A failed check is not an error of the node: it returns a normal outcome on the "fail" port with
// the reasons in `places`, so the chain can branch on it.
Result run_assert(ChainHost& host, const NodeCall& call, NodePlaces& places) {
    const auto& node = call.node;
    const UpstreamResponse none;
    const UpstreamResponse& upstream = call.upstream ? *call.upstream : none;
    // With several possible responses no assertion is evaluated at all, since a result from an
    // arbitrary one would mislead. The message names the candidates instead.
    if (upstream.kind == UpstreamResponse::Kind::ambiguous) {
        std::string ids;
        for (const auto& id : upstream.node_ids) {
            if (!ids.empty()) ids += ", ";
            ids += id;
        }
        places.failure_message = fmt::format(
            "assert node '{}' is downstream of {} request nodes ({}) — it cannot know which "
            "response to check. Give each request its own assert node, or move this one onto a "
            "single branch",
            node.id, upstream.node_ids.size(), ids);
        return with_vars({}, PortChoice::port("fail"));
    }
    // The jar is copied only for the assertions that read it.
    const bool reads_cookies =
        std::any_of(node.assertions.begin(), node.assertions.end(),
                    [](const auto& a) { return a.source == schema::AssertSource::cookie; });
    const auto cookies = reads_cookies ? host.cookies() : std::vector<JarCookie>{};
    // The shared parse is used only if it belongs to the very response being checked, compared by
    // address. Otherwise null is passed, so that no assertion reads the body of another response.
    check::ParsedBody* parsed =
        call.parsed_body && call.parsed_body->response() == upstream.response.get()
            ? call.parsed_body
            : nullptr;
    const check::AssertionContext context{
        call.variables, cookies, {}, upstream.response.get(), parsed};
    places.assertions = check::evaluate_assertions_with(node.assertions, context);
    std::string messages;
    for (const auto& result : places.assertions) {
        // A result counts as a failure when it has a message. All of them are joined, so one run
        // reports each failed assertion, and a node without assertions takes "pass".
        if (!result.message) continue;
        if (!messages.empty()) messages += "; ";
        messages += *result.message;
    }
    if (messages.empty()) return with_vars({}, PortChoice::port("pass"));
    places.failure_message = std::move(messages);
    return with_vars({}, PortChoice::port("fail"));
}

}  // namespace

// Returns whether the full wait fitted before the deadline. With 500 ms asked and 200 ms left it
// sleeps the 200 ms and answers false, and the caller must then stop. The wait is capped before it
// is added to the current time, so a huge setting cannot push the end time out of range.
bool wait_ms(std::uint64_t ms, Deadline deadline) {
    const auto until = Clock::now() + std::chrono::milliseconds(std::min(ms, kMaxWaitMs));
    if (deadline && *deadline < until) {
        std::this_thread::sleep_until(*deadline);
        return false;
    }
    std::this_thread::sleep_until(until);
    return true;
}

// Picks the work by node kind and returns the variables and ports in the outcome. Most kinds leave
// `call.variables` alone; the set node is the one that writes to it here.
std::expected<NodeOutcome, EngineError> exec_node(ChainHost& host, const NodeCall& call,
                                                  NodePlaces& places) {
    const auto& node = call.node;
    auto& variables = call.variables;
    switch (node.type) {
        case Kind::request:
            return run_request(host, call, places);
        case Kind::input:
            return with_vars(
                {{std::string(variable_name(node, node_variables::input)),
                  substitute_leniently(config_or(node, kInputValueKey, ""), variables)}});
        // The key is looked up among the run's variables, and an absent one gives an empty value
        // instead of an error.
        case Kind::environment: {
            const std::string_view key = config_or(node, "key", "");
            const auto it = variables.find(std::string(key));
            return with_vars({{std::string(variable_name(node, node_variables::environment)),
                               it == variables.end() ? std::string() : it->second}});
        }
        case Kind::math: {
            const std::string expression =
                substitute_leniently(config_or(node, "expr", ""), variables);
            const auto value = eval_number(expression);
            // The error shows the expression after substitution, so a placeholder that got a wrong
            // or no value can be seen in it.
            if (!value) {
                return std::unexpected(EngineError::extraction(
                    fmt::format("math node '{}': cannot evaluate '{}'", node.id, expression)));
            }
            return with_vars({{std::string(variable_name(node, node_variables::result)),
                               text::format_number(*value)}});
        }
        case Kind::transform:
            return with_vars(
                {{std::string(variable_name(node, node_variables::result)),
                  transform(config_or(node, "op", "trim"),
                            substitute_leniently(config_or(node, "expr", ""), variables),
                            node.config)}});
        case Kind::generator: {
            // A generator without a configured utility gives no variables and still lets the chain
            // go on.
            if (!node.utility) return with_vars({});
            auto value = dynamic::eval_utility(node.utility->fn, node.utility->args,
                                               static_cast<std::int64_t>(call.iteration));
            if (!value) return std::unexpected(std::move(value.error()));
            return with_vars({{node.utility->var, std::move(*value)}});
        }
        case Kind::set: {
            engine::VariableMap vars;
            for (const auto& field : node.fields) {
                std::string value = substitute_leniently(field.value, variables);
                // Each value is written at once so that later fields can use it: with a set to 1
                // and then b referring to a, b becomes 1. The copy must come before the move on
                // the next line.
                variables[field.var] = value;
                vars[field.var] = std::move(value);
            }
            return with_vars(std::move(vars));
        }
        case Kind::aggregate:
            return run_aggregate(call);
        case Kind::script: {
            auto result = host.run_script_node(
                node.script ? std::string_view(*node.script) : "", variables,
                variable_name(node, node_variables::script_result), call.deadline);
            if (!result) return std::unexpected(std::move(result.error()));
            for (auto& line : result->logs)
                places.logs.push_back(std::move(line));
            return with_vars(std::move(result->vars));
        }
        case Kind::assert_:
            return run_assert(host, call, places);
        case Kind::condition:
            return with_vars({}, PortChoice::port(eval_condition(substitute_leniently(
                                                      config_or(node, "expr", ""), variables))
                                                      ? "true"
                                                      : "false"));
        // Rules are tried in order and the first match wins, so a blank rule, which matches
        // everything, hides those after it and works as a default when it is last.
        case Kind::router:
            for (const auto& rule : node.rules) {
                if (rule_matches(rule, variables))
                    return with_vars({}, PortChoice::port(rule.port));
            }
            // No rule matched: no port is taken, unlike the default of with_vars, which would take
            // all of them.
            return with_vars({}, PortChoice::none());
        // No iteration happens here; the node just leaves through "done".
        case Kind::loop:
            return with_vars({}, PortChoice::port("done"));
        case Kind::merge:
        case Kind::split:
            return with_vars({});
        case Kind::delay: {
            if (const auto ms = config_of(node, "ms")) {
                // A missing, unreadable or zero "ms" means no wait. A number too large for the
                // type saturates instead of failing, and wait_ms then caps it.
                if (const auto value = text::parse_unsigned_decimal(*ms, text::Overflow::saturate);
                    value && *value > 0) {
                    if (!wait_ms(*value, call.deadline)) return deadline_passed(node);
                }
            }
            return with_vars({});
        }
    }
    return with_vars({});
}

}  // namespace quorvel::engine::chain
