#pragma once
// The system's one Unicode case mapping: full mapping (one character may
// become several, ß → "SS") in the root locale, so no language's special
// rules apply. Every caller that changes case goes through here.
//
// ASCII-only text is mapped here directly and never touches ICU. ICU's
// common library is opened (dlopen) on the first call that meets a
// non-ASCII byte, once per process and safely from any thread; a run that
// only ever case-maps ASCII pays nothing for it.
//
// Ill-formed UTF-8 is first decoded lossily (one U+FFFD per maximal
// subpart), so the result is always well-formed UTF-8.
//
// When ICU cannot be opened at run time (library missing, symbol not
// found), the mapping degrades instead of failing: ASCII letters are still
// mapped and every other character is kept unchanged. The functions never
// crash and never throw; callers that must know whether the full mapping is
// in force ask `full_case_mapping_available()`.

#include <string>
#include <string_view>

namespace quorvel::engine::text {

// The text with the full Unicode upper-case mapping applied (root locale).
std::string to_upper_full(std::string_view text);

// The text with the full Unicode lower-case mapping applied (root locale);
// a final capital sigma becomes "ς", any other "σ".
std::string to_lower_full(std::string_view text);

// Only A-Z lowered, every other byte kept: for names that compare ignoring
// ASCII case (HTTP header names, media types, file extensions).
std::string to_lower_ascii(std::string_view text);
// The same, on a string the caller already owns.
void lower_ascii_in_place(std::string& text);

// True when the full mapping is available; opens ICU when it has not been
// tried yet.
bool full_case_mapping_available();

// Whether ICU has been opened in this process, without trying to open it.
// For tests that prove an ASCII-only mapping does not load ICU.
bool icu_loaded();

}  // namespace quorvel::engine::text
