// The member scan answers only where the full selection agrees with it:
// every body and path is checked against the parsed document, and the cases
// the scan exists for must really be answered by it.
#include "path/member_scan.hpp"

#include <gtest/gtest.h>

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::path {
namespace {

// What the full road gives: the selected text, or nothing when the body is
// no document or the path selects nothing.
std::optional<std::string> full_selection(std::string_view body, std::string_view path) {
    auto document = parse_document(body);
    if (!document) return std::nullopt;
    auto selected = select(*document, path);
    if (!selected || !*selected) return std::nullopt;
    return (*selected)->text;
}

TEST(MemberScan, AnswersTheCommonChecksAsTheFullSelectionDoes) {
    struct Case {
        std::string body;
        std::string path;
        bool answered;  // the scan must answer (else it may decline)
    };
    const std::string padding =
        R"("tags": ["a", "b", {"deep": [1, -2.5e3, null, {"x": "\u00e9\n"}]}], "n": 0)";
    const Case cases[] = {
        {R"({"id":"1","ok":true})", "$.ok", true},
        {R"({"ok":false})", "$.ok", true},
        {"{ \"name\" : \"Bench item\" ,\n\t\"ok\": true }\r\n", "$.name", true},
        {"{" + padding + R"(, "ok": true, "after": {"ok": false}})", "$.ok", true},
        {R"({"_v2": "x/y"})", "$._v2", true},
        {R"({"inner": {"ok": true}})", "$.ok", false},    // not at the top
        {R"({"ok": true, "ok": false})", "$.ok", false},  // repeated
        {R"({"o\u006b": true})", "$.ok", false},          // escaped key
        {R"({"ok": "a\"b"})", "$.ok", false},             // escaped text
        {R"({"ok": 1.50})", "$.ok", false},               // number text
        {R"({"ok": null})", "$.ok", false},
        {R"({"ok": [true]})", "$.ok", false},
        {R"({"ok": true,})", "$.ok", false},  // invalid JSON
        {R"({"ok": true} x)", "$.ok", false},
        {R"({"ok": true, "bad": 01})", "$.ok", false},
        {R"({"ok": true, "bad": "\ud800"})", "$.ok", false},        // lone surrogate
        {"{\"ok\": true, \"ctl\": \"\x01\"}", "$.ok", false},       // control character
        {"{\"ok\": true, \"t\": \"caf\xC3\xA9\"}", "$.ok", false},  // non-ASCII
        {"\xEF\xBB\xBF{\"ok\": true}", "$.ok", false},              // byte order mark
        {"{\"ok\": true, \"del\": \"\x7f\"}", "$.ok", false},       // DEL
        // Text that ends inside a token: every loop must stop at the end.
        {R"({"ok": true, "s": "abc)", "$.ok", false},
        {R"({"ok": true, "s": "abc\)", "$.ok", false},
        {R"({"ok": true, "s": "\u00e)", "$.ok", false},
        {R"({"ok": tru)", "$.ok", false},
        {R"({"ok": true, "n": 12)", "$.ok", false},
        {R"({"ok": true, "n": 1.)", "$.ok", false},
        {R"({"ok": true, "n": 1e)", "$.ok", false},
        {R"({"ok": true )", "$.ok", false},
        {R"({"ok)", "$.ok", false},
        {"", "$.ok", false},
        {" \n\t", "$.ok", false},
        {R"({"ok": false, "n": -0.5E+10, "s": "a\/\b\f\n\r\t\u00Ff"})", "$.ok", true},
        {R"([{"ok": true}])", "$.ok", false},
        {"<ok>true</ok>", "$.ok", false},
        {R"({"ok": true})", "$['ok']", false},  // other path forms
        {R"({"ok": true})", "$.ok.x", false},
        {R"({"ok": true})", "ok", false},
        {std::string(70, '[') + std::string(70, ']'), "$.ok", false},  // deep nesting
        {"{\"ok\": true, \"d\": " + std::string(200, '[') + std::string(200, ']') + "}", "$.ok",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + "  " + c.path);
        const auto scanned = scan_member_text(c.body, c.path);
        EXPECT_EQ(scanned.has_value(), c.answered);
        if (scanned) {
            EXPECT_EQ(scanned, full_selection(c.body, c.path));
        }
    }
}

// Strings are passed a word at a time: a byte that needs a look must be
// found at every offset of the word it falls in, and at the text's end.
TEST(MemberScan, FindsTheByteThatEndsAPlainRunAtEveryOffset) {
    struct Insert {
        std::string bytes;
        bool valid;  // the body stays valid JSON of the scanned subset
    };
    const Insert inserts[] = {
        {"\\n", true},   {"\\u0041", true},   {"\x01", false}, {"\x1f", false},
        {"\x7f", false}, {"\xC3\xA9", false}, {"\"x", false},  {" ~", true},
    };
    for (const auto& insert : inserts) {
        for (std::size_t offset = 0; offset < 20; ++offset) {
            const std::string text =
                std::string(offset, 'a') + insert.bytes + std::string(20 - offset, 'b');
            const std::string body = R"({"s": ")" + text + R"(", "ok": true})";
            SCOPED_TRACE(body);
            const auto scanned = scan_member_text(body, "$.ok");
            EXPECT_EQ(scanned.has_value(), insert.valid);
            if (scanned) {
                EXPECT_EQ(scanned, full_selection(body, "$.ok"));
            }
            // The same text as the answer itself, cut short before its quote.
            EXPECT_FALSE(scan_member_text(R"({"ok": ")" + text, "$.ok").has_value());
        }
    }
}

// The tree the scan builds is the full reader's: bodies within its subset
// must be answered, with the same values, keys, escapes and numbers; bodies
// outside it (or numbers the reader reads another way) must be left to the
// reader.
TEST(MemberScan, BuildsTheTreeTheFullReaderBuilds) {
    struct Case {
        std::string body;
        bool answered;
    };
    const Case cases[] = {
        {R"({"a":[1,-2,0,-0,3.25,1e2,-1E-7,0.1,1.5e300,9223372036854775807]})", true},
        {"[18446744073709551615,-9223372036854775808,67108864,-67108865]", true},
        {R"(["a\u0000b","\u00e9\u20ac\u0041","\"\\\/\b\f\n\r\t",{"k\u00e9\n":"\/"}])", true},
        {R"({"a":1,"b":{"c":[]},"a":{"d":[{}]},"":null,"":true})", true},
        {" \t\r\n[ [ ] , { } , \"\" , false ] \n", true},
        {"0", true},
        {R"("text")", true},
        {"18446744073709551616", false},  // read as a double by the full reader
        {"-9223372036854775809", false},
        {"1e400", false},
        {R"(["\ud83d\ude00"])", false},
        {"[\"caf\xC3\xA9\"]", false},
        {"[1,]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto scanned = scan_json_tree(c.body);
        EXPECT_EQ(scanned.has_value(), c.answered) << c.body;
        if (!scanned) continue;
        const auto full = parse_json_value(c.body);
        ASSERT_TRUE(full) << c.body;
        EXPECT_EQ(text::compact_json(scanned->root()), text::compact_json(*full)) << c.body;
    }
}

}  // namespace
}  // namespace quorvel::engine::path
