/*
 * Prepares reply bodies for error texts. A refused body goes through failure_body_excerpt, which
 * masks members by name if it is a JSON object or array, then masks JWT-shaped text and shortens
 * the result. An accepted one is shown by its member names alone, with the values left out.
 */
#include "auth/failure_body.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::auth {
namespace {

// Matches anywhere in the folded name: "Access-Token" becomes "accesstoken" and holds "token", and
// "api_key" becomes "apikey".
bool credential_name(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c == '_' || c == '-') continue;
        folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    static constexpr std::array<std::string_view, 5> kMarks{"token", "secret", "password",
                                                            "assertion", "apikey"};
    return std::any_of(kMarks.begin(), kMarks.end(), [&](std::string_view mark) {
        return folded.find(mark) != std::string::npos;
    });
}

void mask(nlohmann::ordered_json& value) {
    if (value.is_object()) {
        for (auto& [name, member] : value.items()) {
            if (credential_name(name)) {
                // Replaced whole, so an object or array under such a name goes with everything
                // inside it.
                member = "***";
            } else {
                mask(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value)
            mask(item);
    }
}

}  // namespace

std::string failure_body_excerpt(std::string_view body) {
    std::string text;
    if (auto parsed = text::parse_json(body); parsed && parsed->is_structured()) {
        mask(*parsed);
        text = text::compact_json(*parsed);
    } else {
        text = text::decode_utf8_lossy(body);
    }
    static const RE2 kJwt(R"(eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)");
    // Runs before the cut, because a token cut in the middle might no longer match the pattern.
    RE2::GlobalReplace(&text, kJwt, "***");
    if (text.size() <= kFailureBodyBytes) return text;
    std::size_t cut = kFailureBodyBytes;
    // Steps back off UTF-8 continuation bytes. If a three-byte character fills bytes 511 to 513,
    // byte 512 is a continuation, so the cut moves to 511 and drops the character whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += "…";
    return text;
}

std::string member_names(std::string_view body) {
    auto parsed = text::parse_json(body);
    return parsed ? member_names_of(*parsed) : std::string();
}

std::string member_names_of(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return {};
    std::string out;
    for (const auto& [name, member] : reply.items()) {
        static_cast<void>(member);
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

}  // namespace quorvel::engine::auth
