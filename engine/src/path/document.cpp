// Reading a response body into a Document: JSON first, XML when the body
// looks like markup.

#include <fmt/format.h>

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::path {
namespace {

using Json = nlohmann::ordered_json;
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value tree through the library's own DOM builder while keeping
// the nesting limit and a message of ours that never quotes the input.
class LimitedSax {
  public:
    explicit LimitedSax(Json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(Json::string_t& v) { return dom_.key(v); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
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

    DomParser dom_;
    std::size_t depth_ = 0;
    std::string error_;
};

}  // namespace

std::expected<Document, std::string> parse_document(std::string_view body) {
    Json value;
    LimitedSax sax(value);
    const bool ok = Json::sax_parse(body.begin(), body.end(), &sax,
                                    nlohmann::detail::input_format_t::json, true);
    if (ok) return Document{Document::Json{std::move(value)}};

    if (text::trim_start(body).starts_with('<')) {
        auto root = xml::parse_xml(body);
        if (!root) return std::unexpected(fmt::format("not XML ({})", root.error().message));
        return Document{Document::Xml{std::make_shared<const xml::XmlElement>(std::move(*root))}};
    }
    return std::unexpected(fmt::format("not JSON ({})", sax.error()));
}

}  // namespace quorvel::engine::path
