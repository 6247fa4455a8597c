#include "quorvel/workspace/secrets/env_secret_store.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "quorvel/workspace/text/utf8.hpp"

namespace quorvel::workspace::secrets {
namespace {

bool is_ascii_alnum(UChar32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string env_var_name(std::string_view secret_name) {
    // Full case mapping in the root locale: no language-specific rules, and
    // one character may become several.
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(
        icu::StringPiece(secret_name.data(), static_cast<int32_t>(secret_name.size())));
    upper.toUpper(icu::Locale::getRoot());

    std::string out = "QUORVEL_SECRET_";
    for (int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1)) {
        const UChar32 c = upper.char32At(i);
        out += is_ascii_alnum(c) ? static_cast<char>(c) : '_';
    }
    return out;
}

std::vector<EnvCollision> env_collisions(std::span<const std::string> names) {
    std::map<std::string, std::vector<std::string>> by_variable;
    for (const auto& name : names) {
        auto& list = by_variable[env_var_name(name)];
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    }
    std::vector<EnvCollision> collisions;
    for (auto& [variable, list] : by_variable) {
        if (list.size() < 2) continue;
        std::sort(list.begin(), list.end());
        collisions.push_back(EnvCollision{variable, std::move(list)});
    }
    return collisions;
}

std::optional<std::string> EnvSecretStore::get(std::string_view name) const {
    const char* value = std::getenv(env_var_name(name).c_str());
    if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string EnvSecretStore::origin(std::string_view name) const {
    return "environment variable " + env_var_name(name);
}

}  // namespace quorvel::workspace::secrets
