/*
 * Converts between protobuf messages and JSON text. Parsing creates a message from the pool's
 * prototype and fills it; printing goes through the library's compact form, which indent_json then
 * lays out with two spaces per level. Library failures are returned as their message text.
 */
#include "proto/message_json.hpp"

#include <google/protobuf/util/json_util.h>

namespace quorvel::engine::proto {
namespace {

namespace pb = google::protobuf;

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void new_line(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

std::expected<std::unique_ptr<pb::Message>, std::string> message_from_json(
    const Pool& pool, const pb::Descriptor* type, std::string_view json) {
    // The new message relies on the pool's factory for its type, so the pool must outlive it.
    std::unique_ptr<pb::Message> message(pool.prototype(type)->New());
    pb::util::JsonParseOptions options;  // unknown members are errors
    const auto status = pb::util::JsonStringToMessage(pb::StringPiece(json.data(), json.size()),
                                                      message.get(), options);
    if (!status.ok()) return std::unexpected(std::string(status.message()));
    return message;
}

std::expected<std::string, std::string> message_to_json(const pb::Message& message) {
    std::string compact;
    // The library's default print options leave out fields without presence that hold their
    // default value.
    const auto status = pb::util::MessageToJsonString(message, &compact);
    if (!status.ok()) return std::unexpected(std::string(status.message()));
    return indent_json(compact);
}

// Works on characters and a depth count, without checking the grammar, so the brackets of the
// input must balance. For example, {"a":[],"b":1} becomes four lines: the opening brace, "a": [],
// and "b": 1 indented by two spaces, and the closing brace.
std::string indent_json(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    int depth = 0;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (c == '"') {
            // A string, escapes included, goes through as it is.
            const std::size_t start = i;
            for (++i; i < compact.size() && compact[i] != '"'; ++i) {
                // Skips the escaped character, so that \" does not end the string.
                if (compact[i] == '\\') ++i;
            }
            out.append(compact.substr(start, i - start + 1));
        } else if (c == '{' || c == '[') {
            // Looks past white space for a closing bracket, so an empty object or array stays on
            // one line as {} or [].
            std::size_t next = i + 1;
            while (next < compact.size() && is_json_space(compact[next]))
                ++next;
            if (next < compact.size() && (compact[next] == '}' || compact[next] == ']')) {
                out += c;
                out += compact[next];
                i = next;
                continue;
            }
            out += c;
            new_line(out, ++depth);
        } else if (c == '}' || c == ']') {
            // The depth drops before the line break, which puts the closing bracket level with the
            // line that opened it.
            new_line(out, --depth);
            out += c;
        } else if (c == ',') {
            out += c;
            new_line(out, depth);
        } else if (c == ':') {
            out += ": ";
        } else if (!is_json_space(c)) {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvel::engine::proto
