// The auth code's placeholder filling: name order decides what a value put
// in earlier may still contain, and only the exact form is replaced.

#include "auth/fill_placeholders.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::auth {
namespace {

TEST(FillPlaceholders, ReplacesExactFormsInNameOrder) {
    const std::map<std::string, std::string> chained{{"a", "{{b}}"}, {"b", "v"}};
    const std::map<std::string, std::string> backwards{{"a", "v"}, {"b", "{{a}}"}};
    const std::map<std::string, std::string> user{{"user", "ann"}, {"$uuid", "x"}};
    struct Case {
        const char* text;
        const std::map<std::string, std::string>& vars;
        const char* expected;
    };
    const std::map<std::string, std::string> none;
    const Case cases[] = {
        {"{{a}}", chained, "v"},
        {"{{b}}", backwards, "{{a}}"},
        {"{{user}}/{{user}}", user, "ann/ann"},
        {"{{ user }} {{missing}} {user} {{{user}}}", user, "{{ user }} {{missing}} {user} {ann}"},
        {"{{$uuid}}", user, "x"},
        {"{{user}}", none, "{{user}}"},
        {"", user, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fill_placeholders(c.text, c.vars), c.expected);
    }
}

TEST(FillPlaceholders, AValueHoldingItsOwnPlaceholderDoesNotLoop) {
    const std::map<std::string, std::string> vars{{"x", "<{{x}}>"}};
    EXPECT_EQ(fill_placeholders("{{x}}{{x}}", vars), "<{{x}}><{{x}}>");
}

}  // namespace
}  // namespace quorvel::engine::auth
