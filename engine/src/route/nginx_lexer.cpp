#include "route/nginx_lexer.hpp"

#include <optional>
#include <utility>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::route {
namespace {

// What a backslash and the character after it stand for: the quotes and
// the backslash themselves, tab, carriage return and line feed; any other
// pair is kept as written (so a regex's "\d" stays "\d").
std::string_view unescaped(char escaped, std::string_view written) {
    switch (escaped) {
        case '"':
            return "\"";
        case '\'':
            return "'";
        case '\\':
            return "\\";
        case 't':
            return "\t";
        case 'r':
            return "\r";
        case 'n':
            return "\n";
        default:
            return written;
    }
}

// The word of a quoted text at `at` (its opening quote), quotes removed and
// escapes read, and the offset past its closing quote; none when the quote
// does not close on the line.
std::optional<std::pair<std::string, std::size_t>> quoted_word(std::string_view line,
                                                               std::size_t at) {
    const char quote = line[at];
    std::string word;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == quote) return std::pair(std::move(word), i + 1);
        if (line[i] == '\\' && i + 1 < line.size()) {
            word.append(unescaped(line[i + 1], line.substr(i, 2)));
            ++i;
        } else {
            word.push_back(line[i]);
        }
    }
    return std::nullopt;
}

void tokenize_line(std::string_view line, std::vector<std::string>& tokens) {
    if (const auto comment = line.find('#'); comment != std::string_view::npos)
        line = line.substr(0, comment);
    std::string word;
    const auto end_word = [&] {
        if (!word.empty()) tokens.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t at = 0; at < line.size();) {
        const char c = line[at];
        if (word.empty() && (c == '"' || c == '\'')) {
            // A quote opens a word only at its start; one left open is
            // kept as written.
            if (auto quoted = quoted_word(line, at)) {
                tokens.push_back(std::move(quoted->first));
                at = quoted->second;
                continue;
            }
        }
        if (c == '\\' && at + 1 < line.size()) {
            // The escaped character is part of the word, whatever it is.
            word.append(unescaped(line[at + 1], line.substr(at, 2)));
            at += 2;
            continue;
        }
        if (c == '$' && line.substr(at + 1, 1) == "{") {
            // "${name}" is a variable inside the word, not a block.
            if (const auto close = line.find('}', at); close != std::string_view::npos) {
                word.append(line.substr(at, close + 1 - at));
                at = close + 1;
                continue;
            }
        }
        if (c == '{' || c == '}' || c == ';') {
            end_word();
            tokens.emplace_back(1, c);
            ++at;
            continue;
        }
        const auto decoded = text::decode_at(line, at);
        if (text::is_space(decoded.value)) {
            end_word();
        } else {
            word.append(line.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    end_word();
}

}  // namespace

std::vector<std::string> nginx_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    while (!text.empty()) {
        const auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (!line.empty() && line.back() == '\r' && feed != std::string_view::npos)
            line.remove_suffix(1);
        tokenize_line(line, tokens);
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return tokens;
}

std::vector<NginxBlock> nginx_blocks(std::string_view text) {
    // Blocks are made in the order their "{" appear, which is the order
    // callers visit them in, so a flat list with a stack of open indices
    // holds the nesting without recursion.
    std::vector<NginxBlock> blocks(1);
    std::vector<std::size_t> open{0};
    std::vector<std::string> pending;
    for (auto& token : nginx_tokens(text)) {
        if (token == ";") {
            if (!pending.empty()) blocks[open.back()].directives.push_back(std::move(pending));
            pending.clear();
        } else if (token == "{") {
            blocks.push_back(NginxBlock{std::move(pending), {}});
            pending.clear();
            open.push_back(blocks.size() - 1);
        } else if (token == "}") {
            pending.clear();
            if (open.size() > 1) open.pop_back();
        } else {
            pending.push_back(std::move(token));
        }
    }
    return blocks;
}

}  // namespace quorvel::engine::route
