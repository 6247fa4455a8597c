/*
 * Pins how errors are displayed and how the parsed event list supplies the positions they show.
 * The first tests build errors directly and compare their text, including how a path and position
 * are attached once. The others parse short texts and check the columns, the events of an empty
 * text and the detection of a second document.
 */
#include "quorvel/schema/yaml/yaml_error.hpp"

#include <gtest/gtest.h>

#include "quorvel/schema/yaml/yaml_events.hpp"

namespace quorvel::schema {
namespace {

TEST(YamlErrorDisplay, EveryKindInItsShownForm) {
    struct Row {
        YamlError error;
        std::string shown;
    };
    const Row rows[] = {
        {YamlError::located("missing field `a`", ".", {0, 0, 0}), "missing field `a`"},
        {YamlError::located("missing field `a`", ".", {9, 2, 4}),
         "missing field `a` at line 3 column 5"},
        {YamlError::located("bad", "nodes[0].request.inline", {40, 8, 12}),
         "nodes[0].request.inline: bad at line 9 column 13"},
        {YamlError::located("bad", "x", {0, 0, 0}), "x: bad"},
        {YamlError::message("plain"), "plain"},
        {YamlError::syntax("problem", {5, 1, 2}, 5, std::nullopt, {}),
         "problem at line 2 column 3"},
        {YamlError::syntax("problem", {0, 0, 0}, 7, std::nullopt, {}), "problem at position 7"},
        {YamlError::syntax("problem", {0, 0, 0}, 0, "while x", {0, 0, 0}), "problem, while x"},
        {YamlError::syntax("problem", {5, 1, 2}, 5, "while x", {1, 0, 1}),
         "problem at line 2 column 3, while x at line 1 column 2"},
        {YamlError::syntax("problem", {5, 1, 2}, 5, "while x", {5, 1, 2}),
         "problem at line 2 column 3, while x"},
        {YamlError::end_of_input(), "EOF while parsing a value"},
        {YamlError::multiple_documents(),
         "deserializing from YAML containing more than one document is not supported"},
        {YamlError::repetition_limit(), "repetition limit exceeded"},
        {YamlError::recursion_limit({3, 0, 3}), "recursion limit exceeded at line 1 column 4"},
        {YamlError::recursion_limit({0, 0, 0}), "recursion limit exceeded"},
        {YamlError::unknown_anchor({8, 1, 3}), "unknown anchor at line 2 column 4"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.error.display(), r.shown);
}

TEST(YamlErrorDisplay, LocationIsSetOnceInnermostFirst) {
    YamlError e = YamlError::message("x");
    // The first call wins. As an error passes outwards each level may offer its own place, and the
    // innermost, most exact one must stay.
    e.locate("inner", {3, 1, 1});
    e.locate("outer", {0, 0, 0});
    EXPECT_EQ(e.display(), "inner: x at line 2 column 2");
    EXPECT_EQ(e.without_location().display(), "x");
}

TEST(YamlDocument, ColumnsCountCharactersNotBytes) {
    auto doc = parse_document("é: [ü, ß]\n");
    ASSERT_FALSE(doc.pending_error);
    ASSERT_GE(doc.events.size(), 5u);
    // Counted from 0: three characters precede the bracket, but four bytes, as "é" takes two in
    // UTF-8.
    EXPECT_EQ(doc.events[2].mark.column, 3u);  // the sequence after "é: "
    EXPECT_EQ(doc.events[4].mark.column, 7u);  // ß
}

TEST(YamlDocument, EmptyTextsAreOneEndOfInput) {
    // Blank and comment-only texts must look the same as an empty one, so readers have a single
    // case to handle.
    for (std::string_view text : {"", "   \n", "# only\n# comments\n"}) {
        auto doc = parse_document(text);
        ASSERT_EQ(doc.events.size(), 1u) << text;
        EXPECT_EQ(doc.events[0].type, YamlEvent::Type::end_of_input);
        EXPECT_FALSE(doc.has_second_document);
    }
    // `---` starts another document even when nothing follows, while `...` only ends the current
    // one.
    EXPECT_TRUE(parse_document("a: 1\n--- \n").has_second_document);
    EXPECT_FALSE(parse_document("a: 1\n...\n").has_second_document);
}

}  // namespace
}  // namespace quorvel::schema
