/*
 * Parses small XML bodies and checks the tree that comes out: names, attributes, text, child
 * order, error messages, depth and memory use. Most tests go through parse_xml and read the
 * document's root, a nameless element above the top-level ones; the helpers below reduce elements
 * to plain strings and lists that can be compared. The last test drives XmlReader directly and
 * shows the separate text pieces that the model has to join.
 */
#include "quorvel/engine/xml/xml_model.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "xml/xml_reader.hpp"

namespace quorvel::engine::xml {
namespace {

// Gives the first child element; returning false from the callback ends the walk, so further
// siblings go unnoticed. If there is none, the failure is recorded and the parent returned, so the
// calling test still has an element to go on with.
XmlElement only_element(const XmlElement& parent) {
    std::optional<XmlElement> first;
    parent.for_each_element([&](const XmlElement& e) {
        first = e;
        return false;
    });
    if (!first) ADD_FAILURE() << "no element child";
    return first.value_or(parent);
}

// Lists the children in the order of for_each_xml_child, with @ before attribute names so that
// they can't be confused with elements. Returning true keeps the walk going.
std::vector<std::string> child_keys(const XmlElement& element) {
    std::vector<std::string> keys;
    for_each_xml_child(element, [&](const XmlChild& child) {
        keys.push_back(child.kind == XmlChild::Kind::attribute ? "@" + std::string(child.name)
                                                               : std::string(child.name));
        return true;
    });
    return keys;
}

std::vector<std::pair<std::string, std::string>> attributes_of(const XmlElement& element) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const auto [name, value] = element.attribute(i);
        out.emplace_back(name, value);
    }
    return out;
}

// A parse error comes back as text, so a failed comparison shows the parser's message instead of
// touching a missing document.
std::string string_value_of(std::string_view body) {
    const auto document = parse_xml(body);
    if (!document) return "error: " + document.error().message;
    return document->root().string_value();
}

struct ValueCase {
    std::string_view body;
    std::string_view string_value;
};

class StringValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StringValues, OfTheDocument) {
    EXPECT_EQ(string_value_of(GetParam().body), GetParam().string_value);
}

// string_value joins the text of the element and its descendants as it stands and trims only the
// ends, even if the blank came from a reference: &#x20;x gives x. References inside CDATA stay
// literal, and both \r\n and a lone \r become \n.
INSTANTIATE_TEST_SUITE_P(
    References, StringValues,
    ::testing::Values(
        ValueCase{"<a>&lt;b&gt;</a>", "<b>"}, ValueCase{"<a>&amp;&quot;&apos;</a>", "&\"'"},
        ValueCase{"<a>&#65;&#x42;&#x1F600;</a>", "AB\U0001F600"},
        ValueCase{"<a>AT&amp;T</a>", "AT&T"},
        // A white-space piece between references is part of the text.
        ValueCase{"<a>&lt; &gt;</a>", "< >"}, ValueCase{"<a><![CDATA[<x>]]></a>", "<x>"},
        ValueCase{"<a><![CDATA[&amp;]]></a>", "&amp;"}, ValueCase{"<a>x <b>y</b> z</a>", "x y z"},
        ValueCase{"<a>line1\r\nline2\rline3</a>", "line1\nline2\nline3"},
        ValueCase{"<?xml version=\"1.0\"?><!-- c --><a>1</a>", "1"},
        ValueCase{"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&#x20;x</a>", "x"}));

struct ErrorCase {
    std::string_view body;
    std::string_view message;
};

class Refused : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Refused, WithMessage) {
    const auto document = parse_xml(GetParam().body);
    // Must stop the test here, because reading error() of a successful result is undefined.
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message, GetParam().message);
}

// Positions are zero-based byte offsets to the start of the faulty piece. In <a><b></a> the two
// opening tags fill bytes 0 to 5, so the closing tag is reported at 6; for an unclosed tag it is
// the opening < that counts.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Refused,
    ::testing::Values(
        ErrorCase{"<a>&nbsp;</a>",
                  "unknown entity `&nbsp;` — only the five predefined entities and numeric "
                  "character references are resolved"},
        // An entity declared in the DTD is still not expanded.
        ErrorCase{"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
                  "unknown entity `&e;` — only the five predefined entities and numeric "
                  "character references are resolved"},
        ErrorCase{"", "no elements — this is not an XML document"},
        ErrorCase{"  \n ", "no elements — this is not an XML document"},
        ErrorCase{"<!-- only a comment -->", "no elements — this is not an XML document"},
        ErrorCase{"<a><b></a>", "closing tag `</a>` does not match the open `<b>` at byte 6"},
        ErrorCase{"<a/></a>", "closing tag `</a>` with nothing open at byte 4"},
        ErrorCase{"<a><b>", "2 unclosed element(s)"},
        ErrorCase{"<a>&#xZZ;</a>", "malformed character reference `&#xZZ;` at byte 3"},
        ErrorCase{"<a>&#0;</a>",
                  "character reference `&#0;` is not an allowed XML character at byte 3"},
        ErrorCase{"<a>& b</a>", "`&` must start a reference such as `&amp;` or `&#38;` at byte 3"},
        ErrorCase{"<a><!-- x</a>", "unclosed comment at byte 3"},
        ErrorCase{"<a><![CDATA[x</a>", "unclosed CDATA section at byte 3"},
        ErrorCase{"<a x=1/>", "the value of attribute `x` must be quoted at byte 5"},
        ErrorCase{"<a x=\"1\" x=\"2\"/>", "attribute `x` appears twice in `<a>`"},
        ErrorCase{"<a x=\"&bogus;\"/>",
                  "unknown entity `&bogus;` — only the five predefined entities and numeric "
                  "character references are resolved"},
        ErrorCase{"<a x=\"1\"", "unclosed tag at byte 0"}));

// Prefixes are cut off, so p:y is read as y and p:order as order. Both xmlns forms vanish from the
// attribute list and from the children, which leaves x and y at indexes 0 and 1.
TEST(XmlModel, KeepsLocalNamesAndDropsNamespaceDeclarations) {
    const auto document = parse_xml(R"(<a x="1" xmlns:p="u" xmlns="d" p:y="2"/>)");
    ASSERT_TRUE(document);
    const XmlElement a = only_element(document->root());
    EXPECT_EQ(a.name(), "a");
    const std::vector<std::pair<std::string, std::string>> expected{{"x", "1"}, {"y", "2"}};
    EXPECT_EQ(attributes_of(a), expected);
    EXPECT_EQ(child_keys(a), (std::vector<std::string>{"@x", "@y"}));

    const auto prefixed = parse_xml(R"(<p:order xmlns:p="u"><p:line/></p:order>)");
    ASSERT_TRUE(prefixed);
    const XmlElement order = only_element(prefixed->root());
    EXPECT_EQ(order.name(), "order");
    EXPECT_EQ(only_element(order).name(), "line");
}

TEST(XmlModel, OwnTextJoinsTrimmedPiecesAndChildrenListElementsFirst) {
    const auto document = parse_xml("<a k=\"v\">x <b>y</b> z</a>");
    ASSERT_TRUE(document);
    const XmlElement a = only_element(document->root());
    // text() takes only the element's own pieces, here x and z, while string_value() also goes
    // into <b>.
    EXPECT_EQ(a.text(), "x z");
    EXPECT_EQ(a.string_value(), "x y z");
    // The order is fixed by kind and not by position in the body: elements, then own text as
    // #text, then attributes.
    EXPECT_EQ(child_keys(a), (std::vector<std::string>{"b", "#text", "@k"}));

    // The text of a last child is not its parent's.
    const auto inner = parse_xml("<a><b>1</b></a>");
    ASSERT_TRUE(inner);
    EXPECT_EQ(only_element(inner->root()).text(), "");
    EXPECT_EQ(child_keys(only_element(inner->root())), (std::vector<std::string>{"b"}));
}

struct OwnTextCase {
    std::string_view xml;
    std::string_view text;  // the own text of the only top-level element
};

class OwnText : public ::testing::TestWithParam<OwnTextCase> {};

// A reference or a CDATA section arrives as its own piece, but it is part
// of the run of text around it: a run is joined as it stands, and only runs
// parted by a child element are joined with a space.
TEST_P(OwnText, JoinsOneRunOfTextWithoutSpaces) {
    const auto document = parse_xml(GetParam().xml);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(only_element(document->root()).text(), GetParam().text);
}

// Trimming applies to a whole run after its pieces are joined. In "&amp; <b/> &amp;" the child
// parts two runs, each trimmed to &, and one space joins them; in "x &amp; &#10; " the inner space
// stays and the trailing blanks go, including the newline written as a reference.
INSTANTIATE_TEST_SUITE_P(Runs, OwnText,
                         ::testing::Values(OwnTextCase{"<a>AT&amp;T</a>", "AT&T"},
                                           OwnTextCase{"<a>x &amp; y</a>", "x & y"},
                                           OwnTextCase{"<a> &#65;&#x42;C </a>", "ABC"},
                                           OwnTextCase{"<a>&lt; &gt;</a>", "< >"},
                                           OwnTextCase{"<a>Tom &amp; &quot;J&quot;</a>",
                                                       "Tom & \"J\""},
                                           OwnTextCase{"<a>&amp; <b/> &amp;</a>", "& &"},
                                           OwnTextCase{"<a>x &#10;</a>", "x"},
                                           OwnTextCase{"<a>x &amp; &#10; </a>", "x &"},
                                           OwnTextCase{"<a>x<![CDATA[<y>]]>z</a>", "x<y>z"},
                                           OwnTextCase{"<a>1 &amp;<b/>&amp; 2</a>", "1 & & 2"},
                                           OwnTextCase{"<a>p<b>q</b>r&amp;s <c/> t</a>", "p r&s t"},
                                           OwnTextCase{"<a>x\n&amp;\ny</a>", "x\n&\ny"}));

TEST(XmlModel, WhiteSpaceOnlyTextIsNotStored) {
    const auto document = parse_xml("<a>  \n </a>");
    ASSERT_TRUE(document);
    const XmlElement a = only_element(document->root());
    EXPECT_EQ(a.string_value(), "");
    EXPECT_TRUE(a.text().empty());
    // No #text entry may appear either, so indented markup doesn't gain children from its line
    // breaks.
    EXPECT_TRUE(child_keys(a).empty());
}

// Being lenient here is intended: the root simply holds several elements, and text outside them
// becomes its own text.
TEST(XmlModel, AcceptsSeveralTopLevelElementsAndOutsideText) {
    const auto document = parse_xml("<a>1</a> between <b>2</b>");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->root().name(), "");
    EXPECT_EQ(child_keys(document->root()), (std::vector<std::string>{"a", "b", "#text"}));
    EXPECT_EQ(document->root().text(), "between");
    EXPECT_EQ(document->root().string_value(), "1 between 2");
}

// A literal tab, line feed or \r\n becomes one space, the pair counting once. A newline written as
// &#10; is kept, so references must be resolved after this step or shielded from it.
TEST(XmlModel, NormalisesAttributeValues) {
    const auto document = parse_xml("<a v=\"1\t2\r\n3\n4&#10;5 &lt;&amp;\"/>");
    ASSERT_TRUE(document);
    EXPECT_EQ(only_element(document->root()).attribute(0).second, "1 2 3 4\n5 <&");
}

TEST(XmlModel, EndTagMayHaveSpaceAfterTheName) {
    EXPECT_EQ(string_value_of("<a>1</a   >"), "1");
}

// Wraps inner in depth elements, so the innermost one is at level depth - 1.
std::string nested(std::size_t depth, std::string_view inner) {
    std::string body;
    for (std::size_t i = 0; i < depth; ++i)
        body += "<e>";
    body += inner;
    for (std::size_t i = 0; i < depth; ++i)
        body += "</e>";
    return body;
}

// With 257 elements the text is at level 256 and is still read; with 258 it is at level 257 and is
// left out. Parsing succeeds both times, so the limit shows only as an empty string and not as an
// error.
TEST(XmlModel, StringValueStopsBelowTwoHundredFiftySixLevels) {
    // The outermost <e> is level 0; the text sits in the deepest element.
    const auto deep_enough = parse_xml(nested(257, "t"));
    ASSERT_TRUE(deep_enough);
    EXPECT_EQ(only_element(deep_enough->root()).string_value(), "t");

    const auto too_deep = parse_xml(nested(258, "t"));
    ASSERT_TRUE(too_deep);
    EXPECT_EQ(only_element(too_deep->root()).string_value(), "");
}

TEST(XmlModel, HostileDepthParsesAndTearsDownWithoutRecursion) {
    // Deep enough to overflow any recursive build, walk or destructor.
    const auto document = parse_xml(nested(1'000'000, "x"));
    ASSERT_TRUE(document);
    // Empty because the text lies far below the level limit of string_value, not because parsing
    // lost it.
    EXPECT_EQ(document->root().string_value(), "");

    std::string only_openings;
    for (int i = 0; i < 100'000; ++i)
        only_openings += "<e>";
    // Here the input ends with all elements still open, so the error path has to cope with the
    // depth as well; it reports one total.
    const auto unclosed = parse_xml(only_openings);
    ASSERT_FALSE(unclosed);
    EXPECT_EQ(unclosed.error().message, "100000 unclosed element(s)");
}

TEST(XmlModel, HoldsASmallMultipleOfTheBody) {
    // Records with attributes, nested elements and text; and bare nesting,
    // one element every 7 bytes. Both once cost 11 to 17 times the body.
    std::string records = "<order>";
    // A body of at least a million bytes makes fixed overhead negligible in the ratio.
    for (int i = 0; records.size() < 1'000'000; ++i) {
        records += fmt::format(R"(<line sku="s{0}"><qty>{1}</qty><note>line {0}</note></line>)", i,
                               i % 10);
    }
    records += "</order>";
    for (const std::string& body : {records, nested(100'000, "")}) {
        const auto tree = parse_xml(body);
        ASSERT_TRUE(tree);
        // The bound is on reserved capacity, so spare room in growing buffers counts too. For the
        // bare nesting, 100,000 elements make 700,000 bytes, which allows 2,800,000 bytes or 28
        // per element; a new field in the stored element can break this.
        EXPECT_LE(tree->capacity_bytes(), 4 * body.size());
    }
    const auto tree = parse_xml(records);
    ASSERT_TRUE(tree);
    // Confirms that the compact storage still gives correct values: the first line of the order
    // has sku s0.
    EXPECT_EQ(only_element(only_element(tree->root())).attribute(0).second, "s0");
}

TEST(XmlReader, DeliversReferencesAndCDataAsTheirOwnEvents) {
    // One run of text arrives as three events, which is why the model must join neighbouring
    // pieces before it trims them.
    XmlReader reader("<a>x&amp;<![CDATA[y]]></a>");
    std::vector<EventKind> kinds;
    for (;;) {
        auto event = reader.next();
        // Leaves the test on an error, which also ends the otherwise endless loop; EndOfInput is
        // recorded before the break, so it belongs to the expected list.
        ASSERT_TRUE(event) << event.error().message;
        kinds.push_back(event->kind);
        if (event->kind == EventKind::EndOfInput) break;
    }
    EXPECT_EQ(kinds,
              (std::vector<EventKind>{EventKind::StartTag, EventKind::Text, EventKind::Reference,
                                      EventKind::CData, EventKind::EndTag, EventKind::EndOfInput}));
}

}  // namespace
}  // namespace quorvel::engine::xml
