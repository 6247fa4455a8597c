/*
 * Replaces placeholders in a copy of the text, one pass per variable. The search resumes behind
 * each inserted value, so a value that holds its own placeholder cannot loop forever.
 */
#include "auth/fill_placeholders.hpp"

namespace quorvel::engine::auth {

std::string fill_placeholders(std::string_view text, const VariableMap& variables) {
    std::string out(text);
    std::string placeholder;
    for (const auto& [name, value] : variables) {
        placeholder.assign("{{").append(name).append("}}");
        std::size_t at = out.find(placeholder);
        while (at != std::string::npos) {
            out.replace(at, placeholder.size(), value);
            at = out.find(placeholder, at + value.size());
        }
    }
    return out;
}

}  // namespace quorvel::engine::auth
