/*
 * Splits XML text into a stream of events, one for each call of next(), which resumes at pos_ and
 * skips comments, processing instructions and the document type. Names, text and attribute values
 * come out as raw slices of the input; resolve_reference() and normalise_attribute_value() decode
 * them as a separate step taken by the consumer. The stack open_ holds the names of open elements:
 * read_tag() pushes, read_end_tag() checks and pops. Reaching the end with elements still open is
 * not an error here, as the tree builder's finish() reports it.
 */
#include "xml/xml_reader.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::xml {
namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Names are checked loosely: ASCII letters, "_" and ":" start one; digits,
// "-" and "." may follow; every non-ASCII byte is accepted as part of a name.
bool is_name_start(char c) {
    // Plain char may be signed, in which case a non-ASCII byte is negative and the comparison with
    // 0x80 would fail without this cast.
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Leaves out NUL, most control characters, the surrogates D800 to DFFF, FFFE and FFFF, so
// append_utf8() is never handed a surrogate or a value above 10FFFF by resolve_reference().
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The unexpected value converts to each of the reader's result types, so one helper serves them
// all; parse_xml() prints the byte offset after the message.
std::unexpected<ReaderError> fail(std::string message, std::size_t byte) {
    return std::unexpected(ReaderError{std::move(message), byte});
}

}  // namespace

// Shared by attribute values and element text, so both report an unknown entity in the same words.
std::string unknown_entity_message(std::string_view name) {
    return fmt::format(
        "unknown entity `&{};` — only the five predefined entities and numeric character "
        "references are resolved",
        name);
}

// Takes the name without `&` and `;` and has three outcomes: a resolved text, known = false for a
// name that is not predefined, or an error for a bad numeric reference. For example "#x41" and
// "#65" both give "A". Turning an unknown name into an error is left to the caller.
std::expected<ResolvedReference, std::string> resolve_reference(std::string_view name) {
    if (name == "lt") return ResolvedReference{true, "<"};
    if (name == "gt") return ResolvedReference{true, ">"};
    if (name == "amp") return ResolvedReference{true, "&"};
    if (name == "quot") return ResolvedReference{true, "\""};
    if (name == "apos") return ResolvedReference{true, "'"};
    if (!name.starts_with('#')) return ResolvedReference{false, {}};

    // Only a lower-case x marks hexadecimal: "#X41" is read as decimal with the digits "X41" and
    // refused as malformed.
    const bool hex = name.size() > 1 && name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits fit 32 bits in either base, the largest being FFFFFFFF and 99999999. Leading
    // zeros count towards the limit.
    bool digits_ok = !digits.empty() && digits.size() <= 8;
    for (const char c : digits) {
        const bool dec = c >= '0' && c <= '9';
        const bool hexdigit = dec || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(hex ? hexdigit : dec)) digits_ok = false;
    }
    std::uint32_t value = 0;
    if (digits_ok) {
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        digits_ok = ec == std::errc{} && end == digits.data() + digits.size();
    }
    if (!digits_ok)
        return std::unexpected(fmt::format("malformed character reference `&{};`", name));
    // Well-formed numbers can still name a forbidden character, such as "#0" or "#xD800".
    if (!is_xml_char(value)) {
        return std::unexpected(
            fmt::format("character reference `&{};` is not an allowed XML character", name));
    }
    ResolvedReference resolved{true, {}};
    text::append_utf8(resolved.text, value);
    return resolved;
}

// Each literal tab or line end becomes one space, while references are replaced by their text. So
// "a", CR, LF, "b&#10;c" gives "a b", a line feed, then "c". Spaces are neither trimmed nor
// merged.
std::expected<std::string, std::string> normalise_attribute_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            // The name is whatever stands before the next semicolon: "a & b" fails here, while "a
            // & b;" looks up " b" and fails as an unknown entity.
            const std::size_t semi = raw.find(';', i + 1);
            if (semi == std::string_view::npos) {
                return std::unexpected(
                    std::string("`&` in an attribute value without a closing `;`"));
            }
            const std::string_view name = raw.substr(i + 1, semi - i - 1);
            auto resolved = resolve_reference(name);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            if (!resolved->known) return std::unexpected(unknown_entity_message(name));
            out += resolved->text;  // a referenced tab or line feed is kept as is
            // Continues after the semicolon, so replacement text is not scanned again: "&amp;lt;"
            // yields "&lt;", not "<".
            i = semi;
        } else if (c == '\r') {
            out.push_back(' ');
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else if (c == '\t' || c == '\n') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns the position after the name, or `from` itself when no name starts there, which callers
// compare against to detect a missing name.
std::size_t XmlReader::read_name(std::size_t from) const {
    if (from >= input_.size() || !is_name_start(input_[from])) return from;
    std::size_t end = from + 1;
    while (end < input_.size() && is_name_char(input_[end]))
        ++end;
    return end;
}

// May return the input's size, so callers check the bound before they read a character.
std::size_t XmlReader::skip_space(std::size_t from) const {
    while (from < input_.size() && is_xml_space(input_[from]))
        ++from;
    return from;
}

// The loop repeats only after skipped markup, for which read_markup() has already moved pos_
// forward. Once the end is reached, further calls return the end event again.
std::expected<Event, ReaderError> XmlReader::next() {
    for (;;) {
        if (pos_ >= input_.size()) {
            // The kind is not set here, so a default-built Event has to mean EndOfInput, the kind
            // on which parse_xml() stops.
            Event end;
            end.byte = input_.size();
            return end;
        }
        const char c = input_[pos_];
        if (c == '<') {
            auto event = read_markup();
            if (!event) return std::unexpected(std::move(event.error()));
            if (!*event) continue;  // a comment, declaration or the like
            return std::move(**event);
        }
        if (c == '&') return read_reference(pos_);
        const std::size_t start = pos_;
        // Text ends at a reference as well as at markup: "a &lt; b" arrives as Text "a ",
        // Reference "lt" and Text " b", which the tree builder joins again. The run is never
        // empty, since its first character is neither "<" nor "&".
        const std::size_t end = input_.find_first_of("<&", start);
        pos_ = end == std::string_view::npos ? input_.size() : end;
        Event text;
        text.kind = EventKind::Text;
        text.text = input_.substr(start, pos_ - start);
        text.byte = start;
        return text;
    }
}

// An error, an empty optional for skipped markup, or an event. The specific "<!" openers must be
// tested before the general "<!" refusal, which would otherwise catch them all.
std::expected<std::optional<Event>, ReaderError> XmlReader::read_markup() {
    const std::size_t start = pos_;
    const std::string_view rest = input_.substr(start);
    const std::optional<Event> skipped;
    if (rest.starts_with("<!--")) {
        // The search starts behind the opener, so the dashes of "<!-->" do not also count as its
        // end.
        if (auto ok = skip_until("-->", start + 4, "comment"); !ok)
            return std::unexpected(ok.error());
        return skipped;
    }
    if (rest.starts_with("<![CDATA[")) {
        const std::size_t content = start + 9;
        const std::size_t close = input_.find("]]>", content);
        if (close == std::string_view::npos) return fail("unclosed CDATA section", start);
        // Content is passed on untouched, so "<" and "&" in it stay literal, and it may be empty.
        pos_ = close + 3;
        Event cdata;
        cdata.kind = EventKind::CData;
        cdata.text = input_.substr(content, close - content);
        cdata.byte = start;
        return cdata;
    }
    if (rest.starts_with("<!DOCTYPE")) {
        if (auto ok = skip_doctype(start); !ok) return std::unexpected(ok.error());
        return skipped;
    }
    if (rest.starts_with("<?")) {
        if (auto ok = skip_until("?>", start + 2, "processing instruction or declaration"); !ok) {
            return std::unexpected(ok.error());
        }
        return skipped;
    }
    if (rest.starts_with("<!")) return fail("unsupported markup declaration after `<!`", start);
    if (rest.starts_with("</")) return read_end_tag(start);
    return read_tag(start);
}

std::expected<void, ReaderError> XmlReader::skip_until(std::string_view terminator,
                                                       std::size_t from, std::string_view what) {
    const std::size_t close = input_.find(terminator, from);
    // pos_ has not moved yet, so the error points at the opener and not at the end of the input.
    if (close == std::string_view::npos) return fail(fmt::format("unclosed {}", what), pos_);
    pos_ = close + terminator.size();
    return {};
}

// In `<!DOCTYPE a [<!ENTITY b ">">]>` the first ">" is quoted, the second lies at depth 1, and the
// third ends the declaration. Declared entities are not recorded, so a later `&b;` is reported as
// unknown.
std::expected<void, ReaderError> XmlReader::skip_doctype(std::size_t start) {
    // Skips to the ">" that ends the declaration, stepping over quoted
    // literals and the bracketed internal subset.
    char quote = 0;
    std::size_t depth = 0;
    for (std::size_t i = start + 9; i < input_.size(); ++i) {
        const char c = input_[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // The depth is unsigned, so a stray "]" must not take it below zero.
            if (depth > 0) --depth;
        } else if (c == '>' && depth == 0) {
            pos_ = i + 1;
            return {};
        }
    }
    return fail("unclosed document type declaration", start);
}

// Handles both `<a>` and `<a/>`. Repeated attribute names and references in values pass through
// here; the tree builder's start() deals with them.
std::expected<Event, ReaderError> XmlReader::read_tag(std::size_t start) {
    const std::size_t name_end = read_name(start + 1);
    if (name_end == start + 1) return fail("expected a tag name after `<`", start + 1);
    Event tag;
    tag.kind = EventKind::StartTag;
    tag.name = input_.substr(start + 1, name_end - start - 1);
    tag.byte = start;
    std::size_t i = name_end;
    for (;;) {
        const std::size_t after_space = skip_space(i);
        if (after_space >= input_.size()) return fail("unclosed tag", start);
        const char c = input_[after_space];
        if (c == '>') {
            pos_ = after_space + 1;
            // Only a start tag is pushed. An empty tag has no closing tag to match, and
            // parse_xml() ends its element at once.
            open_.push_back(tag.name);
            return tag;
        }
        if (c == '/') {
            if (after_space + 1 >= input_.size() || input_[after_space + 1] != '>') {
                return fail("expected `>` after `/` in a tag", after_space + 1);
            }
            pos_ = after_space + 2;
            tag.kind = EventKind::EmptyTag;
            return tag;
        }
        // `i` is the end of the tag name or of the last value, so `<a b="1"c="2">` is refused at
        // "c". The tests for ">" and "/" come first because neither needs a space before it.
        if (after_space == i) return fail("expected white space before an attribute", i);
        const std::size_t attr_end = read_name(after_space);
        if (attr_end == after_space) {
            return fail(fmt::format("unexpected `{}` in a tag", c), after_space);
        }
        RawAttribute attribute;
        attribute.name = input_.substr(after_space, attr_end - after_space);
        attribute.byte = after_space;
        std::size_t j = skip_space(attr_end);
        if (j >= input_.size() || input_[j] != '=') {
            return fail(fmt::format("attribute `{}` has no value", attribute.name), j);
        }
        j = skip_space(j + 1);
        if (j >= input_.size() || (input_[j] != '"' && input_[j] != '\'')) {
            return fail(fmt::format("the value of attribute `{}` must be quoted", attribute.name),
                        j);
        }
        const char quote = input_[j];
        // Only the same quote character closes the value, so the other kind may appear inside it.
        const std::size_t close = input_.find(quote, j + 1);
        if (close == std::string_view::npos) {
            return fail(fmt::format("unclosed value of attribute `{}`", attribute.name), j);
        }
        attribute.value = input_.substr(j + 1, close - j - 1);
        if (const std::size_t lt = attribute.value.find('<'); lt != std::string_view::npos) {
            return fail("`<` is not allowed in an attribute value", j + 1 + lt);
        }
        tag.attributes.push_back(attribute);
        i = close + 1;
    }
}

std::expected<Event, ReaderError> XmlReader::read_end_tag(std::size_t start) {
    const std::size_t name_end = read_name(start + 2);
    if (name_end == start + 2) return fail("expected a tag name after `</`", start + 2);
    const std::string_view name = input_.substr(start + 2, name_end - start - 2);
    const std::size_t close = skip_space(name_end);
    if (close >= input_.size() || input_[close] != '>') {
        return fail(fmt::format("expected `>` to end the closing tag `</{}`", name), close);
    }
    // Must precede the comparison below, as back() on an empty stack is undefined.
    if (open_.empty()) {
        return fail(fmt::format("closing tag `</{}>` with nothing open", name), start);
    }
    // Names are compared whole, prefix included, so `</a>` does not close `<p:a>` even though the
    // tree keeps only the local name "a" for it.
    if (open_.back() != name) {
        return fail(
            fmt::format("closing tag `</{}>` does not match the open `<{}>`", name, open_.back()),
            start);
    }
    open_.pop_back();
    pos_ = close + 1;
    Event end;
    end.kind = EventKind::EndTag;
    end.name = name;
    end.byte = start;
    return end;
}

std::expected<Event, ReaderError> XmlReader::read_reference(std::size_t start) {
    std::size_t i = start + 1;
    if (i < input_.size() && input_[i] == '#') {
        ++i;
        // The scan is loose and leaves the digits to resolve_reference(), which refuses "#zz". The
        // cast matters because isalnum() is undefined for negative values.
        while (i < input_.size() && std::isalnum(static_cast<unsigned char>(input_[i])))
            ++i;
    } else {
        i = read_name(i);
    }
    // A bare "&" followed by a space, and "&;", stop here with no name read. "&#;" passes with the
    // name "#" and is refused by resolve_reference() for having no digits.
    if (i == start + 1 || i >= input_.size() || input_[i] != ';') {
        return fail("`&` must start a reference such as `&amp;` or `&#38;`", start);
    }
    pos_ = i + 1;
    Event reference;
    reference.kind = EventKind::Reference;
    reference.name = input_.substr(start + 1, i - start - 1);
    reference.byte = start;
    return reference;
}

}  // namespace quorvel::engine::xml
