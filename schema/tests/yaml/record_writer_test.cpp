/*
 * Checks that a record survives being written and read again. A record is turned into a value tree
 * and the tree into text; the record is then read back from each, and the text is also parsed into
 * a tree to compare with the one written. A second test pins the exact text for a record with only
 * its defaults, so the output format can't drift unnoticed.
 */
#include "quorvel/schema/yaml/record_writer.hpp"

#include <gtest/gtest.h>

#include "quorvel/schema/yaml/record_reader.hpp"
#include "test_records.hpp"

namespace quorvel::schema {
namespace {

using testing::Override;
using testing::Pair;
using testing::Sample;

TEST(RecordWriter, WrittenRecordsReadBackEqualThroughBothReaders) {
    Sample full;
    // Needs escaping for quotes, tab and line break, and holds a character of more than one byte.
    full.name = "a \"quoted\" name\twith\ncontrols and é";
    full.method = HttpMethod::DELETE;
    full.protocol = Protocol::mcp;
    full.version = HttpVersion::http2;
    full.headers = {{"X-Id", "1"}, {"accept", "*/*"}};
    full.overrides = {Override{"u", "/a", "/b"}, Override{"v", "", "~"}};
    // Present but empty, which has to come back as such and not as absent.
    full.tests = std::vector<Pair>{};
    full.flag = false;
    full.port = 65535;
    full.size = UINT64_MAX;
    full.ratio = 0.1;
    full.nested = Pair{"n", "p"};
    // A string that would read as a boolean if written without quotes, as the "~" above would read
    // as null.
    full.note = "true";
    Sample minimal;
    minimal.name = "m";
    // Characters a reader would fold (NEL, LS, PS) or refuse (the other C1
    // controls, the byte order mark, U+FFFE, U+FFFF) if written as they are.
    Sample unprintable;
    unprintable.name = "nel\u0085ls\u2028ps\u2029c1\u0080\u009fbom\uFEFFnon\uFFFE\uFFFF";
    unprintable.note = "\u00e9\u0085";

    for (const Sample& s : {full, minimal, unprintable}) {
        YamlValue tree = write_record(s);
        std::string text = emit_yaml(tree);
        // The tree is moved from here, so the text is made first and the last comparison writes
        // the record anew.
        auto from_tree = read_record_from_tree<Sample>(std::move(tree));
        ASSERT_TRUE(from_tree) << from_tree.error().display();
        EXPECT_EQ(*from_tree, s);
        auto from_text = read_record_from_text<Sample>(text);
        ASSERT_TRUE(from_text) << from_text.error().display() << "\n" << text;
        EXPECT_EQ(*from_text, s);
        auto reparsed = parse_value_tree(text);
        ASSERT_TRUE(reparsed) << reparsed.error().display();
        EXPECT_EQ(*reparsed, write_record(s)) << text;
    }
}

TEST(RecordWriter, OptionalFieldsAreLeftOutAndDefaultsWritten) {
    Sample s;
    s.name = "m";
    // Optional fields without a value leave no key, while defaulted ones are written even when
    // empty.
    EXPECT_EQ(emit_yaml(write_record(s)),
              "{\"name\": \"m\", \"method\": \"GET\", \"protocol\": \"http\", \"headers\": {}, "
              "\"overrides\": []}\n");
}

}  // namespace
}  // namespace quorvel::schema
