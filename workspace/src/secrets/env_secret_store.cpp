/*
 * Reads secrets from environment variables whose names are derived from the secret names. The
 * lookup and the origin text both go through env_var_name, so a message names exactly the variable
 * that was read. The derivation loses information, which is why env_collisions exists to find
 * names that would share one variable.
 */
#include "quorvel/workspace/secrets/env_secret_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::workspace::secrets {
namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string env_var_name(std::string_view secret_name) {
    // Full case mapping in the root locale: no language-specific rules, and
    // one character may become several. Then one "_" per remaining character.
    const std::string upper = engine::text::to_upper_full(secret_name);
    std::string out = "QUORVEL_SECRET_";
    for (std::size_t i = 0; i < upper.size();) {
        const engine::text::DecodedChar c = engine::text::decode_at(upper, i);
        // For example, "db-key" becomes QUORVEL_SECRET_DB_KEY. A character of several bytes still
        // gives a single "_", because the index advances by its whole length.
        out += is_ascii_alnum(c.value) ? static_cast<char>(c.value) : '_';
        i += c.length;
    }
    return out;
}

std::vector<EnvCollision> env_collisions(std::span<const std::string> names) {
    std::map<std::string, std::vector<std::string>> by_variable;
    for (const auto& name : names) {
        auto& list = by_variable[env_var_name(name)];
        // A name given twice is kept once, so it does not collide with itself; "a-b" and "a.b" do
        // collide, as both end in A_B.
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
    // A variable that is empty or not valid UTF-8 counts as a missing secret.
    if (value == nullptr || *value == '\0' || !engine::text::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::string EnvSecretStore::origin(std::string_view name) const {
    return "environment variable " + env_var_name(name);
}

}  // namespace quorvel::workspace::secrets
