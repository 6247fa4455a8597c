/*
 * Lets a test describe a chain in a few lines, run it without a network and then read back what
 * happened. Nodes and edges go into chain_of, the chain runs against a ScriptedHost, and the
 * results can be read from three sides: the calls the host recorded, the lines of an EventLog, and
 * the records of the ChainRun. Callbacks and the observer have to be in place before the run
 * starts. Iterations are written the same way in event lines and in ran, as "a#2", so the two can
 * be compared.
 */
#pragma once
// Building chains in tests, a scripted host that answers sends from a
// callback, and an observer that writes the events down as short lines.

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/engine/chain/chain_run.hpp"

namespace quorvel::engine::chain::testing {

using schema::ChainNodeKind;

// Sets only id, kind and config; extracts, assertions and ports keep their defaults until the test
// fills them in.
inline schema::ChainNode node(std::string id, ChainNodeKind kind, schema::TextMap config = {}) {
    schema::ChainNode n;
    n.id = std::move(id);
    n.type = kind;
    n.config = std::move(config);
    return n;
}

inline schema::ChainEdge edge(std::string source, std::string target,
                              std::optional<std::string> handle = std::nullopt) {
    // Built before source and target are moved from below. An edge from "a" to "b" with handle
    // "pass" gets "a>b:pass", and the event lines show this id.
    std::string id = source + ">" + target;
    if (handle) id += ":" + *handle;
    return schema::ChainEdge{std::move(id), std::move(source), std::move(target),
                             std::move(handle)};
}

inline schema::Chain chain_of(std::vector<schema::ChainNode> nodes,
                              std::vector<schema::ChainEdge> edges = {}) {
    schema::Chain chain;
    chain.format_version = 3;
    chain.name = "test";
    chain.nodes = std::move(nodes);
    chain.edges = std::move(edges);
    return chain;
}

// A request named "r" to `url`.
inline schema::Request request_to(std::string url) {
    schema::Request request;
    request.name = "r";
    request.url = std::move(url);
    return request;
}

inline EngineResponse response_with(std::uint16_t status, std::string body = "{}") {
    EngineResponse response;
    response.status = status;
    response.body = std::move(body);
    // The response claims JSON whatever body is passed, so a test with another body type has to
    // replace this header.
    response.headers = {{"content-type", "application/json"}};
    return response;
}

inline EngineError http_error(std::string text) {
    return EngineError::http(std::move(text));
}

struct SendCall {
    std::string node_id;
    std::string url;
    engine::VariableMap variables;
    // Taken before on_send runs, so time spent inside the callback counts toward the gap to the
    // next send.
    Clock::time_point at;
};

class ScriptedHost : public ChainHost {
  public:
    using SendFn =
        std::function<std::expected<SendOutcome, EngineError>(const SendCall&, Deadline)>;

    SendFn on_send;  // default: 200 with "{}"
    // Gets the response by mutable reference, so a test can change it as a post script would.
    std::function<std::expected<void, EngineError>(EngineResponse&)> on_post;
    std::function<bool(const EngineResponse&)> on_should_reauthenticate;
    std::optional<auth::Invalidation> dropped;  // what invalidate answers
    std::vector<JarCookie> jar;
    bool strict = true;

    std::vector<SendCall> sends;
    std::vector<std::uint16_t> post_statuses;  // the status each post hook saw
    std::vector<auth::CredentialSource> invalidated;

    std::expected<SendOutcome, EngineError> send(std::string_view node_id,
                                                 const schema::Request& request,
                                                 const schema::Environment& environment,
                                                 Deadline deadline) override {
        // The variables are copied, so each record keeps the values as they were at that send. The
        // url is the text the host was given; nothing is substituted here.
        sends.push_back(
            SendCall{std::string(node_id), request.url, environment.variables, Clock::now()});
        // The callback sees a reference into sends, valid only until another send is recorded.
        if (on_send) return on_send(sends.back(), deadline);
        return SendOutcome{response_with(200), std::nullopt};
    }
    bool should_reauthenticate(const EngineResponse& response) override {
        return on_should_reauthenticate ? on_should_reauthenticate(response)
                                        : response.status == 401;
    }
    std::optional<auth::Invalidation> invalidate(
        const auth::CredentialSource& credential) override {
        invalidated.push_back(credential);
        return dropped;
    }
    std::expected<void, EngineError> run_post_script(std::string_view, const schema::Request&,
                                                     const schema::Environment&,
                                                     EngineResponse& response, Deadline) override {
        // Recorded before on_post runs, so a status the hook changes is not the one listed.
        post_statuses.push_back(response.status);
        if (on_post) return on_post(response);
        return {};
    }
    std::vector<JarCookie> cookies() override { return jar; }
    bool strict_variables() override { return strict; }
};

// Events as lines: "start a", "finish a", "finish a#2", "skip a", "fail a: …",
// "edge a>b", "closed a>b", "chain start 3", "chain end".
class EventLog {
  public:
    ChainObserver observer() {
        // The observer holds a pointer to this log, so the log must stay in place for the whole
        // run. Each event type needs an add overload for the visit to compile.
        return [this](ChainEvent event) { std::visit([this](auto& e) { add(e); }, event); };
    }
    std::vector<std::string> lines;

    // Only the lines that start with the prefix.
    std::vector<std::string> with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            // A plain text prefix: "finish a" also picks up "finish a#2" and "finish ab".
            if (line.starts_with(prefix)) out.push_back(line);
        }
        return out;
    }

  private:
    static std::string at(const std::string& id, const std::optional<std::uint64_t>& iteration) {
        return iteration ? fmt::format("{}#{}", id, *iteration) : id;
    }
    void add(const ChainStarted& e) {
        lines.push_back(fmt::format("chain start {}", e.node_count));
    }
    void add(const NodeStarted& e) { lines.push_back("start " + at(e.node_id, e.iteration)); }
    void add(const NodeFinished& e) {
        // Tested before the error, so a skipped node is logged as a skip even if it carries an
        // error text.
        if (e.skipped) {
            lines.push_back("skip " + at(e.node_id, e.iteration));
        } else if (e.error) {
            lines.push_back("fail " + at(e.node_id, e.iteration) + ": " + *e.error);
        } else {
            lines.push_back("finish " + at(e.node_id, e.iteration));
        }
    }
    void add(const EdgeTaken& e) { lines.push_back("edge " + e.edge_id); }
    void add(const EdgeNotTaken& e) { lines.push_back("closed " + e.edge_id); }
    void add(const ChainFinished&) { lines.push_back("chain end"); }
};

// The ids of the records that ran (not skipped), in order, with iterations.
inline std::vector<std::string> ran(const ChainRun& run) {
    std::vector<std::string> out;
    for (const auto& record : run.records) {
        if (record.skipped) continue;
        out.push_back(record.iteration ? fmt::format("{}#{}", record.node_id, *record.iteration)
                                       : record.node_id);
    }
    return out;
}

inline std::vector<std::string> skipped(const ChainRun& run) {
    std::vector<std::string> out;
    for (const auto& record : run.records) {
        // Iterations are left out, so a node skipped in two rounds is listed twice under one id.
        if (record.skipped) out.push_back(record.node_id);
    }
    return out;
}

inline const ChainRun& run_of(const std::expected<ChainRun, ChainRunError>& result) {
    // A failed run keeps its records inside the error. The reference points into the argument, so
    // the result must be a named variable that outlives it.
    return result ? *result : result.error().run;
}

inline std::int64_t ms_between(Clock::time_point a, Clock::time_point b) {
    // Cuts off fractions: 59.9 ms counts as 59.
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace quorvel::engine::chain::testing
