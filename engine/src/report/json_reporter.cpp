#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvel/engine/report/reporter.hpp"
#include "text/json_escape.hpp"

namespace quorvel::engine::report {
namespace {

// The text goes to the sink in pieces of about this size, so a long run's
// report never has to be held whole.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Containers nested deeper than this are indented by a slower path.
constexpr std::size_t kDeepest = 16;

// The text being gathered: appends are a bounds check and a copy, so the
// many short pieces of a report cost little each.
class TextBuffer {
  public:
    // Left unset: zeroing the whole piece would touch every page of it
    // before a short report uses any.
    explicit TextBuffer(std::size_t capacity)
        : data_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

    // Room for `n` more bytes, counted as written.
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        char* at = data_.get() + size_;
        size_ += n;
        return at;
    }
    void put(char c) { *room(1) = c; }
    void put(std::string_view text) { std::memcpy(room(text.size()), text.data(), text.size()); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

  private:
    void grow(std::size_t n) {
        const std::size_t capacity = std::max(2 * capacity_, size_ + n);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Writes pretty-printed JSON (two-space indent, `"key": value`, `{}` and `[]`
// for empty containers) straight from the values it is given, without a
// document tree. Once the sink has refused a piece nothing more is written.
class JsonStream {
  public:
    explicit JsonStream(const ReportSink& sink) : sink_(sink), buffer_(kPieceBytes) {}

    void open(char bracket) {
        buffer_.put(bracket);
        empty_.push_back(1);
    }
    void close(char bracket) {
        const bool was_empty = empty_.back() != 0;
        empty_.pop_back();
        if (!was_empty) new_line();
        buffer_.put(bracket);
    }
    // Starts an array element or an object member's key.
    void element() {
        if (empty_.back() == 0) buffer_.put(',');
        empty_.back() = 0;
        new_line();
    }
    // A member name of the report's own: plain ASCII, written as it is.
    void key(std::string_view name) {
        element();
        char* at = buffer_.room(name.size() + 4);
        at[0] = '"';
        std::memcpy(at + 1, name.data(), name.size());
        std::memcpy(at + 1 + name.size(), "\": ", 3);
    }
    // A member name that comes from the data, escaped as any text is.
    void text_key(std::string_view name) {
        element();
        string(name);
        buffer_.put(": ");
    }

    void string(std::string_view text) {
        if (text::plain_style_writes_as_is(text)) {
            char* at = buffer_.room(text.size() + 2);
            at[0] = '"';
            std::memcpy(at + 1, text.data(), text.size());
            at[text.size() + 1] = '"';
            return;
        }
        escaped(text);
    }
    void number(std::uint64_t value) {
        buffer_.put(std::string_view(fmt::format_int(value).c_str()));
    }
    void boolean(bool value) { buffer_.put(value ? "true" : "false"); }

    void member(std::string_view name, std::string_view value) {
        key(name);
        string(value);
    }
    void text_member(std::string_view name, std::string_view value) {
        text_key(name);
        string(value);
    }
    void member(std::string_view name, std::uint64_t value) {
        key(name);
        number(value);
    }

    // Hands the sink what has gathered once it is a whole piece.
    void maybe_flush() {
        if (buffer_.size() >= kPieceBytes) flush();
    }
    // Ends the text with a line feed and hands over the rest; answers
    // whether the sink took every piece.
    bool finish() {
        buffer_.put('\n');
        flush();
        return ok_;
    }

  private:
    void new_line() {
        // A line feed and the indent of the current depth, in one append.
        static constexpr auto kLines = [] {
            std::array<char, 1 + 2 * kDeepest> lines{};
            lines.fill(' ');
            lines[0] = '\n';
            return lines;
        }();
        const std::size_t depth = std::min(empty_.size(), kDeepest);
        buffer_.put(std::string_view(kLines.data(), 1 + 2 * depth));
        if (empty_.size() > kDeepest) {
            const std::size_t more = 2 * (empty_.size() - kDeepest);
            std::memset(buffer_.room(more), ' ', more);
        }
    }

    // Writes the text quoted, escaping only what JSON requires (other
    // controls as \u00xx). Bytes that are not UTF-8 become U+FFFD rather
    // than failing the report.
    void escaped(std::string_view text) {
        scratch_.clear();
        text::append_escaped(scratch_, text, text::kPlainStyle, text::InvalidUtf8::replace);
        buffer_.put('"');
        buffer_.put(scratch_);
        buffer_.put('"');
    }

    void flush() {
        if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_.view());
        buffer_.clear();
    }

    const ReportSink& sink_;
    TextBuffer buffer_;
    std::string scratch_;               // an escaped text before it is copied in
    std::vector<unsigned char> empty_;  // per open container: nothing written in it yet
    bool ok_ = true;
};

// Keys in the order of the serialized form; optional members only when set.

void write_properties(JsonStream& out, const PropertyMap& properties) {
    out.open('{');
    for (const auto& [key, value] : properties)
        out.text_member(key, value);
    out.close('}');
}

void write_outcome(JsonStream& out, const CaseOutcome& outcome) {
    out.open('{');
    out.member("kind", outcome_kind(outcome));
    if (const auto* failed = std::get_if<Failed>(&outcome)) {
        out.member("message", failed->message);
        out.member("detail", failed->detail);
    } else if (const auto* errored = std::get_if<Errored>(&outcome)) {
        out.member("message", errored->message);
        out.member("detail", errored->detail);
    } else if (const auto* skipped = std::get_if<Skipped>(&outcome)) {
        out.member("reason", skipped->reason);
    }
    out.close('}');
}

void write_case(JsonStream& out, const ReportCase& c) {
    out.open('{');
    out.member("name", c.name);
    out.member("classname", c.classname);
    out.member("durationMs", c.duration_ms);
    out.key("outcome");
    write_outcome(out, c.outcome);
    if (!c.system_out.empty()) out.member("systemOut", c.system_out);
    if (!c.properties.empty()) {
        out.key("properties");
        write_properties(out, c.properties);
    }
    out.close('}');
}

void write_suite(JsonStream& out, const ReportSuite& suite) {
    out.open('{');
    out.member("name", suite.name);
    out.member("durationMs", suite.duration_ms);
    out.key("cases");
    out.open('[');
    for (const auto& c : suite.cases) {
        out.element();
        write_case(out, c);
        out.maybe_flush();
    }
    out.close(']');
    if (!suite.properties.empty()) {
        out.key("properties");
        write_properties(out, suite.properties);
    }
    out.close('}');
}

void write_spec(JsonStream& out, const ReportSpec& spec) {
    out.open('{');
    out.member("id", spec.id);
    out.member("location", spec.location);
    out.member("kind", spec.kind);
    if (spec.version) out.member("version", *spec.version);
    if (spec.fetched_at_unix_ms) out.member("fetchedAtUnixMs", *spec.fetched_at_unix_ms);
    out.close('}');
}

void write_finding(JsonStream& out, const DriftFinding& finding) {
    out.open('{');
    out.member("spec", finding.spec);
    out.member("rule", finding.rule);
    out.key("breaking");
    out.boolean(finding.breaking);
    out.member("operation", finding.operation);
    if (finding.field) out.member("field", *finding.field);
    out.member("message", finding.message);
    out.close('}');
}

template <typename Items, typename Write>
void write_array(JsonStream& out, std::string_view name, const Items& items, Write write) {
    out.key(name);
    out.open('[');
    for (const auto& item : items) {
        out.element();
        write(out, item);
        out.maybe_flush();
    }
    out.close(']');
}

}  // namespace

bool JsonReporter::stream(const RunReport& report, const ReportSink& sink) const {
    JsonStream out(sink);
    out.open('{');
    out.member("reportVersion", report.report_version);
    out.member("name", report.name);
    out.member("startedAtUnixMs", report.started_at_unix_ms);
    out.member("durationMs", report.duration_ms);
    write_array(out, "suites", report.suites, write_suite);
    write_array(out, "specs", report.specs, write_spec);
    write_array(out, "drift", report.drift, write_finding);
    out.close('}');
    return out.finish();
}

std::expected<std::string, ReportError> JsonReporter::render(const RunReport& report) const {
    std::string text;
    stream(report, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace quorvel::engine::report
