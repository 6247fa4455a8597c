#include "quorvel/engine/text/unicode_case.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ICU's headers are used for declarations only: the functions are found at
// run time, so the C++ API (which would need link-time symbols) stays out.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/ucasemap.h>
#include <unicode/uvernum.h>

#include "quorvel/engine/text/unicode_text.hpp"

// ICU's headers rename every entry point to its versioned name
// (ucasemap_open → ucasemap_open_NN); stringifying the renamed macro gives the
// exported symbol of exactly the ICU these headers describe.
#define QUORVEL_ICU_STRINGIFY_(name) #name
#define QUORVEL_ICU_SYMBOL(name) QUORVEL_ICU_STRINGIFY_(name)

namespace quorvel::engine::text {
namespace {

constexpr const char* kIcuCommonLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;

using OpenFn = decltype(&ucasemap_open);
using MapFn = decltype(&ucasemap_utf8ToUpper);
static_assert(std::is_same_v<MapFn, decltype(&ucasemap_utf8ToLower)>);

// One root-locale case map for the whole process. It is never changed after
// it is opened, and ICU allows const use of a UCaseMap from any thread.
struct IcuCaseMap {
    const UCaseMap* map = nullptr;
    MapFn upper = nullptr;
    MapFn lower = nullptr;
};

std::atomic<bool> g_icu_loaded{false};

IcuCaseMap open_icu() {
    void* library = dlopen(kIcuCommonLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return {};
    const auto open = reinterpret_cast<OpenFn>(dlsym(library, QUORVEL_ICU_SYMBOL(ucasemap_open)));
    IcuCaseMap icu;
    icu.upper = reinterpret_cast<MapFn>(dlsym(library, QUORVEL_ICU_SYMBOL(ucasemap_utf8ToUpper)));
    icu.lower = reinterpret_cast<MapFn>(dlsym(library, QUORVEL_ICU_SYMBOL(ucasemap_utf8ToLower)));
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no Turkish dotless i, no Greek accent removal.
    UCaseMap* map = (open && icu.upper && icu.lower) ? open("", 0, &status) : nullptr;
    if (map == nullptr || U_FAILURE(status)) {
        dlclose(library);
        return {};
    }
    // Kept open for the life of the process; nothing ever closes it.
    icu.map = map;
    g_icu_loaded.store(true, std::memory_order_release);
    return icu;
}

const IcuCaseMap& icu() {
    static const IcuCaseMap instance = open_icu();
    return instance;
}

bool is_ascii(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Maps the ASCII letters and keeps every other byte: the whole mapping for
// ASCII text, and what is left when ICU is unavailable.
std::string map_ascii(std::string_view text, bool upper) {
    std::string out(text);
    const char from = upper ? 'a' : 'A';
    const char to = upper ? 'A' : 'a';
    for (char& c : out) {
        if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
}

// ICU counts in int32_t, and one character may triple in length, so very
// long texts go through in pieces. A piece ends before ASCII white space
// where there is one, because white space also ends the context ICU looks at
// (a final sigma), so the pieces map exactly as the whole text would.
constexpr std::size_t kMaxPiece = std::size_t{1} << 28;

std::size_t piece_length(std::string_view text) {
    if (text.size() <= kMaxPiece) return text.size();
    for (std::size_t i = kMaxPiece; i > kMaxPiece / 2; --i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return i;
    }
    std::size_t i = kMaxPiece;
    while ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;  // a character's start
    return i;
}

bool map_piece(const IcuCaseMap& icu, MapFn fn, std::string_view piece, std::string& out) {
    const std::size_t start = out.size();
    // Most text keeps its length; a longer result is retried at its exact size.
    std::size_t capacity = piece.size() + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + capacity);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = fn(icu.map, out.data() + start, static_cast<int32_t>(capacity),
                                  piece.data(), static_cast<int32_t>(piece.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
            capacity = static_cast<std::size_t>(length);
            continue;
        }
        if (U_FAILURE(status) || length < 0) break;
        out.resize(start + static_cast<std::size_t>(length));
        return true;
    }
    out.resize(start);
    return false;
}

std::string change_case(std::string_view text, bool upper) {
    if (is_ascii(text)) return map_ascii(text, upper);
    const std::string valid = decode_utf8_lossy(text);
    const IcuCaseMap& map = icu();
    if (map.map == nullptr) return map_ascii(valid, upper);
    const MapFn fn = upper ? map.upper : map.lower;
    std::string out;
    out.reserve(valid.size());
    std::string_view rest = valid;
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, piece_length(rest));
        if (!map_piece(map, fn, piece, out)) out += map_ascii(piece, upper);
        rest.remove_prefix(piece.size());
    }
    return out;
}

}  // namespace

std::string to_upper_full(std::string_view text) {
    return change_case(text, true);
}

std::string to_lower_full(std::string_view text) {
    return change_case(text, false);
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    lower_ascii_in_place(out);
    return out;
}

void lower_ascii_in_place(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

bool full_case_mapping_available() {
    return icu().map != nullptr;
}

bool icu_loaded() {
    return g_icu_loaded.load(std::memory_order_acquire);
}

}  // namespace quorvel::engine::text
