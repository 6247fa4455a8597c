#include "codec/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::engine::codec {
namespace {

using A = Base64Alphabet;
using P = Base64Padding;

// RFC 4648 section 10, and bytes whose digits differ between the alphabets.
struct Vector {
    std::string bytes;
    std::string standard;
    std::string url_safe;
};
const std::vector<Vector> kVectors = {
    {"", "", ""},
    {"f", "Zg==", "Zg=="},
    {"fo", "Zm8=", "Zm8="},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg=="},
    {"fooba", "Zm9vYmE=", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xFB\xFF", "+/8=", "-_8="},
    {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8=", "AP_-Pj8="},
};

std::string unpadded(std::string text) {
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

TEST(Base64Test, VectorsRoundTripInEveryForm) {
    for (const auto& v : kVectors) {
        for (const auto& [alphabet, text] :
             {std::pair{A::standard, v.standard}, std::pair{A::url_safe, v.url_safe}}) {
            EXPECT_EQ(base64_encode(v.bytes, alphabet), text);
            EXPECT_EQ(base64_encode(v.bytes, alphabet, P::unpadded), unpadded(text));
            EXPECT_EQ(base64_decode_strict(text, alphabet), v.bytes) << text;
            EXPECT_EQ(base64_decode_strict(unpadded(text), alphabet, P::unpadded), v.bytes) << text;
            EXPECT_EQ(base64_decode_lenient(text), v.bytes) << text;
            EXPECT_EQ(base64_decode_lenient(unpadded(text)), v.bytes) << text;
        }
    }
}

TEST(Base64Test, StrictTakesOnlyTheCanonicalForm) {
    struct Case {
        const char* text;
        A alphabet;
        P padding;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"Zg", A::standard, P::padded, std::nullopt},        // padding missing
        {"Zg=", A::standard, P::padded, std::nullopt},       // padding short
        {"Zm8==", A::standard, P::padded, std::nullopt},     // padding too long
        {"Zm9v====", A::standard, P::padded, std::nullopt},  // a group of padding
        {"Zg==Zg==", A::standard, P::padded, std::nullopt},  // padding inside
        {"Zm=v", A::standard, P::padded, std::nullopt},
        {"Z===", A::standard, P::padded, std::nullopt},
        {"====", A::standard, P::padded, std::nullopt},
        {"Zh==", A::standard, P::padded, std::nullopt},  // unused bits set
        {"Zm9=", A::standard, P::padded, std::nullopt},
        {"Zm9v\n", A::standard, P::padded, std::nullopt},  // white space
        {" Zm9v", A::standard, P::padded, std::nullopt},
        {"Zm 9v", A::standard, P::padded, std::nullopt},
        {"Zm9v!A==", A::standard, P::padded, std::nullopt},
        {"-_8=", A::standard, P::padded, std::nullopt},  // the other alphabet
        {"+/8=", A::url_safe, P::padded, std::nullopt},
        {"Zg==", A::url_safe, P::unpadded, std::nullopt},  // padding where none may be
        {"Z", A::url_safe, P::unpadded, std::nullopt},     // six bits make no byte
        {"Zm9vY", A::url_safe, P::unpadded, std::nullopt},
        {"Zh", A::url_safe, P::unpadded, std::nullopt},
        {"Zm8", A::url_safe, P::unpadded, "fo"},
        {"", A::url_safe, P::unpadded, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode_strict(c.text, c.alphabet, c.padding), c.bytes) << c.text;
    }
}

TEST(Base64Test, LenientTakesWhatOtherToolsWrite) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"Zg", "f"},                   // no padding
        {"Zg=", "f"},                  // short padding
        {"Zh==", "f"},                 // unused bits ignored
        {"Zm9v\r\nYmFy\n", "foobar"},  // line breaks, as in PEM
        {" Zm 9v\tYg = = ", "foob"},   // spaces anywhere
        {"+/8", "\xFB\xFF"},           // either alphabet
        {"-_8", "\xFB\xFF"},
        {"", ""},
        {"   ", ""},
        {"Z", std::nullopt},  // six bits make no byte
        {"Zm9vY", std::nullopt},
        {"=", std::nullopt},  // padding with no group to end
        {"Zm9v=", std::nullopt},
        {"Zg===", std::nullopt},     // more than two
        {"Zg==Zg==", std::nullopt},  // padding inside
        {"Zm9v!", std::nullopt},     // a stray character
        {"Zm9v\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode_lenient(c.text), c.bytes) << c.text;
    }
}

}  // namespace
}  // namespace quorvel::engine::codec
