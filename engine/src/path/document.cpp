// Reading a response body into a Document: JSON first, XML when the body
// looks like markup.

#include <fmt/format.h>

#include "path/member_scan.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "text/json_tree_events.hpp"
#include "text/kept_numbers.hpp"

namespace quorvel::engine::path {
namespace {

using Json = nlohmann::ordered_json;
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Passes the reader's events on while keeping the nesting limit and a
// message of ours that never quotes the input.
template <typename Inner>
class LimitedSax {
  public:
    explicit LimitedSax(Inner& inner) : inner_(inner) {}

    bool null() { return inner_.null(); }
    bool boolean(bool v) { return inner_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return inner_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return inner_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return inner_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return inner_.string(v); }
    bool binary(Json::binary_t& v) { return inner_.binary(v); }
    bool start_object(std::size_t n) { return enter() && inner_.start_object(n); }
    bool key(Json::string_t& v) { return inner_.key(v); }
    bool end_object() {
        --depth_;
        return inner_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && inner_.start_array(n); }
    bool end_array() {
        --depth_;
        return inner_.end_array();
    }
    bool parse_error(std::size_t, const std::string& last_token,
                     const nlohmann::detail::exception& ex) {
        std::string message = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag and the
        // quoted input it appends.
        if (const std::size_t tag_end = message.find("] ");
            message.starts_with("[json.exception.") && tag_end != std::string::npos) {
            message.erase(0, tag_end + 2);
        }
        const std::string quoted = "; last read: '" + last_token + "'";
        if (const std::size_t at = message.find(quoted); at != std::string::npos) {
            message.erase(at, quoted.size());
        }
        error_ = std::move(message);
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    bool enter() {
        if (++depth_ > kMaxJsonDepth) {
            error_ = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
            return false;
        }
        return true;
    }

    Inner& inner_;
    std::size_t depth_ = 0;
    std::string error_;
};

// Reads the body through `inner`; the reader's message when it fails.
template <typename Inner>
[[nodiscard]] std::expected<void, std::string> read_json(std::string_view body, Inner& inner) {
    LimitedSax<Inner> sax(inner);
    const bool ok = Json::sax_parse(body.begin(), body.end(), &sax,
                                    nlohmann::detail::input_format_t::json, true);
    if (!ok) return std::unexpected(sax.error());
    return {};
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_json_value(std::string_view body,
                                                                    NumberTexts numbers) {
    Json value;
    std::expected<void, std::string> read;
    if (numbers == NumberTexts::kept) {
        text::NumberKeepingDom dom(value);
        read = read_json(body, dom);
    } else {
        DomParser dom(value, false);
        read = read_json(body, dom);
    }
    if (!read) return std::unexpected(std::move(read.error()));
    return value;
}

std::expected<Document, std::string> parse_document(std::string_view body) {
    // The tree's positions are 32-bit; a body that large is never JSON to us.
    std::expected<void, std::string> read =
        std::unexpected(std::string("the body is 4 GiB or more"));
    // Most bodies are read by the one-pass scan, which holds nothing but
    // the tree; the full reader reads the others and words every refusal.
    if (auto scanned = scan_json_tree(body)) return Document{Document::Json{std::move(*scanned)}};
    text::JsonTreeEvents tree;
    if (text::JsonTreeBuilder::fits(body.size())) read = read_json(body, tree);
    if (read) return Document{Document::Json{tree.take()}};

    if (text::trim_start(body).starts_with('<')) {
        auto root = xml::parse_xml(body);
        if (!root) return std::unexpected(fmt::format("not XML ({})", root.error().message));
        return Document{Document::Xml{std::make_shared<const xml::XmlTree>(std::move(*root))}};
    }
    return std::unexpected(fmt::format("not JSON ({})", read.error()));
}

}  // namespace quorvel::engine::path
