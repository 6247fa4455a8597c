// Random inputs made of the characters that matter to each reader: every
// read must end in a value or an error (never a crash, never an error
// position outside the text). Most useful under the sanitizer build.

#include <gtest/gtest.h>

#include <random>

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/xml/xml_model.hpp"

namespace quorvel::engine {
namespace {

std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n)
        text += alphabet[pick(rng)];
    return text;
}

TEST(Robustness, PathReadersAndSelection) {
    std::mt19937 rng(1234);
    const auto document = path::parse_document(R"({"a":[{"b":1},{"b":[2,3]}],"c":{"a":"x"}})");
    const auto xml = path::parse_document(R"(<a k="1"><b>1</b><b k="2">2<c/></b></a>)");
    ASSERT_TRUE(document && xml);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_text(rng, "$.[]*'\"/@=!ab0123 -()\xC3\xA9:", 16);
        for (const bool xpath : {false, true}) {
            const auto parsed = xpath ? path::parse_xpath(text) : path::parse_jsonpath(text);
            if (!parsed) {
                EXPECT_LE(parsed.error().position, std::max<std::size_t>(text::char_count(text), 1))
                    << text;
            }
        }
        (void)path::select(*document, text);
        (void)path::select(*xml, text);
    }
}

TEST(Robustness, XmlParser) {
    std::mt19937 rng(99);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_text(rng, "<>/a b=\"'&;#x1!-[]?CDATA\r\n", 40);
        const auto parsed = xml::parse_xml(text);
        if (!parsed) {
            EXPECT_FALSE(parsed.error().message.empty());
        }
    }
}

TEST(Robustness, Substitution) {
    std::mt19937 rng(7);
    const engine::VariableMap variables{{"a", "{{b}}"}, {"b", "{{$uuid}}"}, {"c", ""}};
    for (int i = 0; i < 5000; ++i) {
        const std::string text = random_text(rng, "{}$ abc randomInt uuid 12", 30);
        (void)engine::substitute(text, variables);
        (void)engine::unresolved_placeholders(text, variables);
    }
}

}  // namespace
}  // namespace quorvel::engine
