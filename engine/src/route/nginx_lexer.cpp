#include "route/nginx_lexer.hpp"

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::route {
namespace {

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
