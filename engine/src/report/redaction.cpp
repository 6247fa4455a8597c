#include "quorvel/engine/report/redaction.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "report/secret_spellings.hpp"

namespace quorvel::engine::report {

Redactor::Redactor(std::span<const std::string> secrets) {
    for (const auto& value : secrets) {
        if (value.empty()) continue;
        for (auto& spelling : secret_spellings(value))
            secrets_.push_back(std::move(spelling));
    }
    // Longest first over every spelling of every value: a value that holds a
    // shorter one is hidden whole in each of its spellings. Stable: texts of
    // equal length keep their list order.
    std::stable_sort(
        secrets_.begin(), secrets_.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string Redactor::redact(std::string_view text) const {
    std::string current(text);
    for (const auto& secret : secrets_) {
        if (current.find(secret) == std::string::npos) continue;
        std::string next;
        next.reserve(current.size());
        std::size_t from = 0;
        for (std::size_t at = current.find(secret); at != std::string::npos;
             at = current.find(secret, from)) {
            next.append(current, from, at - from);
            next.append(kRedacted);
            from = at + secret.size();
        }
        next.append(current, from, std::string::npos);
        current = std::move(next);
    }
    return current;
}

std::string redact(std::string_view text, std::span<const std::string> secrets) {
    return Redactor(secrets).redact(text);
}

std::string truncate_text(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // A character boundary is any byte that is not a continuation byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    const std::size_t removed = text.size() - cut;
    text.resize(cut);
    text += fmt::format("…\n[{} more bytes truncated]", removed);
    return text;
}

std::string redact_and_truncate(std::string_view text, std::span<const std::string> secrets,
                                std::size_t max_bytes) {
    return truncate_text(redact(text, secrets), max_bytes);
}

}  // namespace quorvel::engine::report
