#include "quorvel/schema/yaml/yaml_events.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>

#include "quorvel/schema/yaml/yaml_value.hpp"
#include "yaml/yaml_readers.hpp"

namespace quorvel::schema {
namespace {

using Type = YamlEvent::Type;

// Tag and text share one arena slot per event; each must still come back
// whole, for scalars with and without either, and for tagged collections.
TEST(YamlEvents, TagsAndTextsComeBackWhole) {
    const std::string long_text(40000, 'x');  // past the arena's block-sharing size
    const std::string text =
        "- !!str 12\n"
        "- plain\n"
        "- !local ''\n"
        "- !!map {a: ''}\n"
        "- !seq [\"" +
        long_text +
        "\"]\n"
        "- !!binary " +
        long_text + "\n";
    auto doc = parse_document(text);
    ASSERT_FALSE(doc.pending_error);
    struct Row {
        std::size_t event;
        Type type;
        bool has_tag;
        std::string_view tag;
        std::string_view text;
    };
    const Row rows[] = {
        {1, Type::scalar, true, "tag:yaml.org,2002:str", "12"},
        {2, Type::scalar, false, "", "plain"},
        {3, Type::scalar, true, "!local", ""},
        {4, Type::mapping_start, true, "tag:yaml.org,2002:map", ""},
        {5, Type::scalar, false, "", "a"},
        {6, Type::scalar, false, "", ""},
        {8, Type::sequence_start, true, "!seq", ""},
        {9, Type::scalar, false, "", long_text},
        {11, Type::scalar, true, "tag:yaml.org,2002:binary", long_text},
    };
    for (const Row& r : rows) {
        const YamlEvent& e = doc.events.at(r.event);
        EXPECT_EQ(e.type, r.type) << r.event;
        EXPECT_EQ(e.has_tag, r.has_tag) << r.event;
        EXPECT_EQ(e.tag(), r.tag) << r.event;
        EXPECT_EQ(e.text(), r.text) << r.event;
    }
}

// A borrowed document points into its text only where a scalar's text is
// the written bytes themselves; a copied one never does, so it may outlive
// the text.
TEST(YamlEvents, OnlyBorrowedDocumentsPointIntoTheirText) {
    const std::string text = "a: plain\nb: 'quoted'\nc: 'it''s'\nd: \"tab\\t\"\ne: [x, \"y\"]\n";
    auto inside = [&text](std::string_view s) {
        return !s.empty() && s.data() >= text.data() &&
               s.data() + s.size() <= text.data() + text.size();
    };
    struct Row {
        std::string_view value;
        bool borrowed;  // a view into the text when borrowed
    };
    const Row rows[] = {{"plain", true},  {"quoted", true}, {"it's", false},
                        {"tab\t", false}, {"x", true},      {"y", true}};
    for (TextLifetime lifetime : {TextLifetime::borrowed, TextLifetime::copied}) {
        const auto doc = parse_document(text, lifetime);
        ASSERT_FALSE(doc.pending_error);
        for (const Row& r : rows) {
            auto it = std::find_if(doc.events.begin(), doc.events.end(),
                                   [&](const YamlEvent& e) { return e.text() == r.value; });
            ASSERT_NE(it, doc.events.end()) << r.value;
            EXPECT_EQ(inside(it->text()), lifetime == TextLifetime::borrowed && r.borrowed)
                << r.value;
        }
    }
}

TEST(YamlEvents, TargetsOfCollectionsAndAliases) {
    auto doc = parse_document("a: &x [1, {b: 2}]\nc: *x\n");
    ASSERT_FALSE(doc.pending_error);
    // 0 {  1 a  2 [  3 1  4 {  5 b  6 2  7 }  8 ]  9 c  10 *x  11 }
    ASSERT_EQ(doc.events.size(), 12u);
    EXPECT_EQ(doc.events[0].target(), 11u);
    EXPECT_EQ(doc.events[2].target(), 8u);
    EXPECT_EQ(doc.events[4].target(), 7u);
    EXPECT_EQ(doc.events[10].type, Type::alias);
    EXPECT_EQ(doc.events[10].target(), 2u);
    EXPECT_EQ(doc.events[10].text(), "");
    EXPECT_EQ(doc.node_end(2), 9u);

    // The parser stops inside both collections: neither has an end.
    auto cut = parse_document("a: [1, 2\n");
    ASSERT_TRUE(cut.pending_error);
    ASSERT_GE(cut.events.size(), 3u);
    EXPECT_EQ(cut.events[0].target(), YamlEvent::kUnclosed);
    EXPECT_EQ(cut.events[2].target(), YamlEvent::kUnclosed);
    EXPECT_EQ(cut.node_end(2), cut.events.size());
}

TEST(YamlEvents, FlowStyleListIsNotLeftHalfEmpty) {
    // About one event per five bytes, where the list is first sized for
    // one per eight.
    std::string text = "nodes:\n";
    for (int i = 0; i < 2000; ++i)
        text += "  - {id: r" + std::to_string(i) + ", x: {y: 0}}\n";
    auto doc = parse_document(text);
    ASSERT_FALSE(doc.pending_error);
    EXPECT_LE(doc.events.capacity(), doc.events.size() + doc.events.size() / 8);
}

// Both readers size the list from the density read so far when a text
// outgrows the first estimate, so it needs no trimming: a list that doubled
// and was then trimmed held both copies at once. A text that turns dense only
// near its end may still grow in steps.
TEST(YamlEvents, DenseTextsAreSizedWithoutDoubling) {
    std::string uniform = "nodes:\n";
    for (int i = 0; i < 2000; ++i)
        uniform += "  - {id: r" + std::to_string(i) + ", x: {y: 0}, z: [a, b]}\n";
    std::string late = "# " + std::string(20000, 'c') + "\n" + uniform;
    for (const std::string* text : {&uniform, &late}) {
        for (bool simple : {true, false}) {
            std::optional<YamlDocument> doc =
                simple ? detail::read_simple_yaml(*text) : detail::read_with_libyaml(*text);
            ASSERT_TRUE(doc && !doc->pending_error);
            const std::size_t n = doc->events.size();
            EXPECT_LE(doc->events.capacity(), n + n / 8 + 16) << simple << " " << text->size();
        }
    }
}

// Marks are 32 bits: a text of 4 GiB or more is refused before the parser
// sees it. The text is a reservation of untouched zero pages.
TEST(YamlEvents, TextsPastTheMarkRangeAreRefused) {
    const std::size_t size = kMaxDocumentBytes + 2;
    void* pages =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GiB text";
    std::string_view huge(static_cast<const char*>(pages), size);
    auto doc = parse_document(huge);
    EXPECT_TRUE(doc.events.empty());
    ASSERT_TRUE(doc.pending_error);
    EXPECT_EQ(doc.pending_error->display(),
              "the text is 4294967296 bytes long; at most 4294967294 bytes can be read");
    auto tree = build_value_tree(doc);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), *doc.pending_error);
    munmap(pages, size);
}

// The stream tells a text that ends after its document from one with a
// second document or an error past it, and gives the same answer however
// often it is asked: a second look must not pull past the end.
TEST(YamlEvents, StreamEndIsJudgedOnce) {
    struct Case {
        const char* text;
        bool clean;
    };
    for (const auto& c :
         {Case{"a: 1\n", true}, Case{"a: [1, 2]\n...\n", true}, Case{"a: 1\n---\nb: 2\n", false},
          Case{"a: 1\n--- [\n", false}, Case{"a: [1\n", false}}) {
        YamlStream stream(c.text);
        std::size_t i = 0;
        while (stream.at(i) != nullptr)
            ++i;
        EXPECT_GT(i, 0u) << c.text;
        EXPECT_EQ(stream.ends_cleanly(), c.clean) << c.text;
        EXPECT_EQ(stream.ends_cleanly(), c.clean) << c.text << " (asked again)";
    }
}

}  // namespace
}  // namespace quorvel::schema
