/*
 * Keeps report suites packed in one byte string and unpacks a suite only when it is asked for.
 * Writer appends a suite's fields and Reader takes them back in the same order, so a change to one
 * needs the same change in the other. Texts other than suite names go once into a table shared by
 * the whole list, and the bytes hold references to it. An offset recorded for each suite lets it
 * be read without going through those before it.
 */
#include <type_traits>
#include <utility>
#include <variant>

#include "quorvel/engine/report/report.hpp"

namespace quorvel::engine::report {
namespace {

// The index CaseOutcome gives the alternative.
template <typename T, std::size_t I = 0>
constexpr std::size_t outcome_index() {
    // Tries the alternatives in turn from 0, so the packed index and the cases of the reader's
    // switch follow CaseOutcome even if its order changes.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, CaseOutcome>, T>) {
        return I;
    } else {
        return outcome_index<T, I + 1>();
    }
}
static_assert(std::variant_size_v<CaseOutcome> == 4, "each outcome is packed and read below");

}  // namespace

// A packed suite: its name (length and bytes), duration, properties, then
// its cases, each with its name, class name, duration, outcome (the
// alternative's index and its texts), captured output and properties.
// Numbers are unsigned LEB128; a text is 0 for the suite's own name (the
// class name of a chain's cases) or 1 + its index in the table.
struct SuiteList::Writer {
    SuiteList& list;
    std::string_view suite_name;

    // Writes seven bits a byte, lowest first, with the top bit set on all but the last. 300
    // becomes 0xAC 0x02, and a value below 128 takes one byte.
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            list.bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        list.bytes_.push_back(static_cast<char>(value));
    }
    void text(std::string_view value) {
        if (value == suite_name) {
            number(0);
            return;
        }
        auto found = list.text_index_.find(value);
        if (found == list.text_index_.end()) {
            const auto index = static_cast<std::uint32_t>(list.texts_.size());
            // The index entry is made from the stored string, not from the argument, which may not
            // outlive the call.
            const std::string& stored = list.texts_.emplace_back(value);
            found = list.text_index_.emplace(stored, index).first;
        }
        // Widened before adding, so that the largest 32-bit index cannot wrap round to 0, the
        // reference to the suite's name.
        number(std::uint64_t{found->second} + 1);
    }
    void properties(const PropertyMap& map) {
        number(map.size());
        for (const auto& [key, value] : map) {
            text(key);
            text(value);
        }
    }
    void outcome(const CaseOutcome& outcome) {
        number(outcome.index());
        std::visit(
            [this](const auto& alternative) {
                using T = std::decay_t<decltype(alternative)>;
                // A passed case has no texts, so its index is all that is written.
                if constexpr (std::is_same_v<T, Failed> || std::is_same_v<T, Errored>) {
                    text(alternative.message);
                    text(alternative.detail);
                } else if constexpr (std::is_same_v<T, Skipped>) {
                    text(alternative.reason);
                }
            },
            outcome);
    }
    void suite(const ReportSuite& suite) {
        number(suite.name.size());
        list.bytes_.append(suite.name);
        number(suite.duration_ms);
        properties(suite.properties);
        number(suite.cases.size());
        for (const ReportCase& c : suite.cases) {
            text(c.name);
            text(c.classname);
            number(c.duration_ms);
            outcome(c.outcome);
            text(c.system_out);
            properties(c.properties);
        }
    }
};

// A cursor over one packed suite. Nothing marks the end of a field: the counts and lengths read so
// far decide where the next one starts, so each must be read exactly once and in order.
struct SuiteList::Reader {
    const SuiteList& list;
    const char* at;
    std::string suite_name;

    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at++);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (byte < 0x80) return value;
        }
    }
    std::string text() {
        const std::uint64_t ref = number();
        return ref == 0 ? suite_name : list.texts_[ref - 1];
    }
    PropertyMap properties() {
        PropertyMap map;
        for (std::uint64_t n = number(); n > 0; --n) {
            // Read ahead of the call below, because function arguments may be evaluated in any
            // order and each text() moves the cursor.
            std::string key = text();
            map.emplace_hint(map.end(), std::move(key), text());
        }
        return map;
    }
    CaseOutcome outcome() {
        switch (number()) {
            case outcome_index<Passed>():
                return Passed{};
            case outcome_index<Failed>(): {
                // The message was packed before the detail, so it is read first.
                std::string message = text();
                return Failed{std::move(message), text()};
            }
            case outcome_index<Errored>(): {
                std::string message = text();
                return Errored{std::move(message), text()};
            }
            case outcome_index<Skipped>():
                return Skipped{text()};
        }
        // Only the writer above packs these, so the index is one of them.
        std::unreachable();
    }
    ReportSuite suite() {
        ReportSuite suite;
        const std::size_t name_size = number();
        // Must be set before any text is read, since reference 0 stands for it.
        suite_name.assign(at, name_size);
        at += name_size;
        suite.name = suite_name;
        suite.duration_ms = number();
        suite.properties = properties();
        suite.cases.resize(number());
        for (ReportCase& c : suite.cases) {
            c.name = text();
            c.classname = text();
            c.duration_ms = number();
            c.outcome = outcome();
            c.system_out = text();
            c.properties = properties();
        }
        return suite;
    }
};

SuiteList::SuiteList(std::initializer_list<ReportSuite> suites) {
    for (const ReportSuite& suite : suites)
        push_back(suite);
}

// The index is rebuilt from this object's own texts, not copied, so that its entries are made from
// strings this list holds.
SuiteList::SuiteList(const SuiteList& other)
    : bytes_(other.bytes_), starts_(other.starts_), texts_(other.texts_) {
    for (std::uint32_t i = 0; i < texts_.size(); ++i)
        text_index_.emplace(texts_[i], i);
}

SuiteList& SuiteList::operator=(const SuiteList& other) {
    if (this != &other) *this = SuiteList(other);
    return *this;
}

void SuiteList::push_back(const ReportSuite& suite) {
    // The offset is where the suite's first byte will go, so it is taken before anything is
    // written.
    starts_.push_back(bytes_.size());
    Writer{*this, suite.name}.suite(suite);
}

// Packed suites differ in length, so the list is packed afresh with one suite exchanged. This also
// leaves behind texts that only the old suite used, at the cost of unpacking the others.
void SuiteList::replace(std::size_t index, const ReportSuite& suite) {
    SuiteList replaced;
    for (std::size_t i = 0; i < size(); ++i)
        replaced.push_back(i == index ? suite : (*this)[i]);
    *this = std::move(replaced);
}

// The index must be below size(). The result is a fresh suite, so a change to the list has to go
// through replace.
const ReportSuite SuiteList::operator[](std::size_t index) const {
    return Reader{*this, bytes_.data() + starts_[index], {}}.suite();
}

// Compares the unpacked suites, one pair at a time, and stops at the first difference.
bool operator==(const SuiteList& a, const SuiteList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace quorvel::engine::report
