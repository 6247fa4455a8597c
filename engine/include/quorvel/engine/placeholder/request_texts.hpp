#pragma once
// The texts of a request that may hold placeholders, described once. Each
// text is marked with who reads it: substitution (request resolution) or the
// chain check's scan for the names a node uses. Both walk this description,
// so the places where they differ are the marks below.

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

enum class TextReader : std::uint8_t { substitution, chain_check };

namespace detail {

enum Readers : std::uint8_t {
    kSubstitution = 1U << static_cast<unsigned>(TextReader::substitution),
    kChainCheck = 1U << static_cast<unsigned>(TextReader::chain_check),
    kBoth = kSubstitution | kChainCheck,
};

}  // namespace detail

// Calls visit(text, label) for each present text the reader reads, in the
// reader's order, and stops when visit returns false; returns whether it ran
// to the end. `text` is the field itself (const for a const request);
// `label()` names it in messages ("url", "header Accept", "grpc message 2").
template <class Request, class Visit>
requires std::same_as<std::remove_const_t<Request>, schema::Request>
bool for_each_placeholder_text(Request& r, TextReader reader, Visit&& visit) {
    using namespace detail;
    const auto text = [&](Readers readers, auto& field, auto&& label) {
        if ((readers & (1U << static_cast<unsigned>(reader))) == 0) return true;
        if constexpr (requires { field.has_value(); }) {
            return !field || visit(*field, label);
        } else {
            return visit(field, label);
        }
    };
    const auto map = [&](auto& entries, const char* kind) {
        for (auto& entry : entries) {
            const auto label = [&] { return fmt::format("{} {}", kind, entry.first); };
            if (!text(kBoth, entry.second, label)) return false;
        }
        return true;
    };
    const auto grpc = [&](Readers readers) {
        if (!r.grpc) return true;
        if (!text(readers, r.grpc->message, [] { return "grpc message"; })) return false;
        for (std::size_t i = 0; i < r.grpc->messages.size(); ++i) {
            if (!text(readers, r.grpc->messages[i],
                      [&] { return fmt::format("grpc message {}", i + 1); })) {
                return false;
            }
        }
        return true;
    };

    if (!text(kBoth, r.url, [] { return "url"; })) return false;
    if (!map(r.query, "query") || !map(r.headers, "header")) return false;
    if (r.body) {
        if (!text(kBoth, r.body->content, [] { return "body"; })) return false;
        if (!text(kBoth, r.body->file_path, [] { return "body file path"; })) return false;
        for (auto& part : r.body->parts) {
            const auto label = [&] { return fmt::format("body part {}", part.name); };
            if (!text(kBoth, part.value, label) || !text(kBoth, part.file_path, label))
                return false;
            // The name a file part is sent under is substituted but never
            // scanned by the chain check.
            if (!text(kSubstitution, part.file_name, label)) return false;
        }
    }
    // Substitution reads the gRPC call before the GraphQL call; the chain
    // check after it.
    if (!grpc(kSubstitution)) return false;
    if (r.graphql) {
        if (!text(kBoth, r.graphql->query, [] { return "graphql query"; })) return false;
        if (!text(kBoth, r.graphql->variables, [] { return "graphql variables"; })) return false;
    }
    if (!grpc(kChainCheck)) return false;
    if (r.mcp) {
        // The tool name is substituted but never scanned by the chain check.
        if (!text(kSubstitution, r.mcp->tool, [] { return "mcp tool"; })) return false;
        if (!text(kBoth, r.mcp->arguments, [] { return "mcp arguments"; })) return false;
    }
    return true;
}

}  // namespace quorvel::engine
