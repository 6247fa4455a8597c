// The qv operations behind __qv_call: known answers from RFC 4231 (HMAC),
// FIPS 180-4 (SHA-256) and RFC 4648 (Base64), the data-argument and
// encoding rules, every failure text, and JWTs whose signatures openssl
// checks.

#include "script/qv_call.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "codec/base64.hpp"

namespace quorvel::engine::script {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The answer's value, or its error as the test failure.
OrderedJson value_of(std::string_view operation, const OrderedJson& args) {
    const OrderedJson answer = OrderedJson::parse(qv_call(operation, args.dump()));
    EXPECT_TRUE(answer.contains("value"))
        << operation << " " << args.dump() << ": " << answer.dump();
    return answer.value("value", OrderedJson());
}

std::string call_error_of(std::string_view operation, std::string_view args) {
    const OrderedJson answer = OrderedJson::parse(qv_call(operation, args));
    EXPECT_EQ(answer.size(), 1u);
    return answer.value("error", std::string("(no error: ") + answer.dump() + ")");
}

TEST(QvCall, HmacKnownAnswersFromRfc4231) {
    struct Case {
        OrderedJson key;
        std::string data;
        std::string algorithm;
        std::string tag;
    };
    std::string hex_0b;
    for (int i = 0; i < 20; ++i)
        hex_0b += "0b";
    const OrderedJson twenty_0b = {{"hex", hex_0b}};
    std::string aa131;
    for (int i = 0; i < 131; ++i)
        aa131 += "AA";  // upper-case digits are accepted too
    const std::vector<Case> cases = {
        {twenty_0b, "Hi There", "sha256",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {twenty_0b, "Hi There", "SHA384",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b"
         "2fa9cb6"},
        {twenty_0b, "Hi There", "sha512",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274ea"
         "ea3f"
         "4e4be9d914eeb61f1702e696c203a126854"},
        {"Jefe", "what do ya want for nothing?", "sha256",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"Jefe", "what do ya want for nothing?", "sha384",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecf"
         "ab21649"},
        {"Jefe", "what do ya want for nothing?", "SHA512",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f"
         "8f0e"
         "6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {OrderedJson{{"hex", " " + aa131 + "\n"}},
         "Test Using Larger Than Block-Size Key - Hash Key First", "sha256",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_of("hmac", {{"algorithm", c.algorithm}, {"key", c.key}, {"data", c.data}}),
                  c.tag)
            << c.algorithm << " " << c.data;
    }
    // The default algorithm is sha256; the key given as base64 is the same key.
    EXPECT_EQ(value_of("hmac", {{"key", {{"base64", "SmVmZQ=="}}},
                                {"data", "what do ya want for nothing?"}}),
              cases[3].tag);
}

TEST(QvCall, Sha256KnownAnswersFromFips180AndItsEncodings) {
    EXPECT_EQ(value_of("sha256", {{"data", "abc"}}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(value_of("sha256", OrderedJson::object()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(
        value_of("sha256", {{"data", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}}),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(value_of("sha256", {{"data", "abc"}, {"encoding", "base64"}}),
              "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(value_of("sha256", {{"data", "abc"}, {"encoding", "base64url"}}),
              "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // The number 12 is hashed as the two bytes of its JSON text.
    EXPECT_EQ(value_of("sha256", {{"data", 12}}), value_of("sha256", {{"data", "12"}}));
    EXPECT_EQ(value_of("sha256", {{"data", OrderedJson::array({1, true})}}),
              value_of("sha256", {{"data", "[1,true]"}}));
}

TEST(QvCall, Base64KnownAnswersFromRfc4648) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(value_of("base64.encode", {{"data", plain}}), encoded);
        std::string unpadded = encoded;
        while (!unpadded.empty() && unpadded.back() == '=')
            unpadded.pop_back();
        EXPECT_EQ(value_of("base64url.encode", {{"data", plain}}), unpadded);
        for (const char* op : {"base64.decode", "base64url.decode"}) {
            EXPECT_EQ(value_of(op, {{"data", encoded}}), plain) << op << " " << encoded;
            EXPECT_EQ(value_of(op, {{"data", " " + unpadded + "\n"}}), plain)
                << op << " " << unpadded;
        }
    }
    // Both alphabets decode through either operation.
    EXPECT_EQ(value_of("base64.decode", {{"data", "fn5-"}}), "~~~");
    EXPECT_EQ(value_of("base64url.decode", {{"data", "fn5+"}}), "~~~");
}

TEST(QvCall, FailureTexts) {
    struct Case {
        std::string operation;
        std::string args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"sha256", "{", ""},  // checked by prefix below
        {"nope", "{}", "qv: unknown function \"nope\""},
        {"say \"hi\"", "{}", "qv: unknown function \"say \\\"hi\\\"\""},
        {"sha256", R"({"data":{"hex":"ab c"}})", "data: not valid hex"},
        {"sha256", R"({"data":{"hex":"abc"}})", "data: not valid hex"},
        {"hmac", R"({"key":{"hex":"zz"},"data":{"hex":"zz"}})", "key: not valid hex"},
        {"sha256", R"({"data":{"base64":"a"}})", "data: not valid base64"},
        {"sha256", R"({"data":{"other":1}})", "data: expected a string, {hex: …} or {base64: …}"},
        {"sha256", R"({"data":"x","encoding":"base32"})",
         "unsupported encoding \"base32\" (hex, base64, base64url)"},
        {"hmac", R"({"algorithm":"MD5","key":"k"})",
         "qv.hmac: unsupported algorithm \"md5\" (sha256, sha384, sha512)"},
        {"base64.decode", R"({"data":"Zg="})", "qv.base64.decode: not valid base64"},
        {"base64url.decode", R"({"data":"Zh"})", "qv.base64url.decode: not valid base64"},
        {"base64url.decode", R"({"data":"_w"})",
         "qv.base64url.decode: the decoded bytes are not UTF-8 text"},
        {"jwt.decode", R"({"token":"nodots"})",
         "qv.jwt.decode: not a JWT (expected three dot-separated segments)"},
        {"jwt.decode", R"({"token":"a..c"})",
         "qv.jwt.decode: not a JWT (expected three dot-separated segments)"},
        {"jwt.decode", R"({"token":"a.!!.c"})", "qv.jwt.decode: payload is not base64url"},
        {"jwt.sign", R"({"payload":[1],"options":{"alg":"none"}})",
         "qv.jwt.sign: the payload must be an object"},
        {"jwt.sign", R"({"payload":{},"options":{"alg":"es256"}})",
         "qv.jwt.sign: unsupported alg \"ES256\" (HS256, HS384, HS512, RS256)"},
        {"jwt.sign", R"({"payload":{}})", "qv.jwt.sign: a shared-secret algorithm needs a key"},
        {"jwt.sign", R"({"payload":{},"key":""})",
         "qv.jwt.sign: a shared-secret algorithm needs a key"},
        {"jwt.sign", R"({"payload":{},"key":{"base64":"AAAA"},"options":{"alg":"RS256"}})",
         "qv.jwt.sign: RS256 needs a PKCS#8 PEM private key as a string"},
        {"jwt.sign",
         R"({"payload":{},"key":"-----BEGIN PRIVATE KEY-----\n*\n","options":{"alg":"RS256"}})",
         "qv.jwt.sign: the key is not valid PEM"},
    };
    for (const auto& c : cases) {
        const std::string error = call_error_of(c.operation, c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(error.starts_with("bad arguments: ")) << error;
        } else {
            EXPECT_EQ(error, c.error) << c.operation << " " << c.args;
        }
    }
    EXPECT_TRUE(call_error_of("jwt.decode", R"({"token":"a.bm90IGpzb24.c"})")
                    .starts_with("qv.jwt.decode: payload is not JSON: "));
    EXPECT_TRUE(
        call_error_of("jwt.sign", R"({"payload":{},"key":"QUJD","options":{"alg":"RS256"}})")
            .starts_with("qv.jwt.sign: not a PKCS#8 RSA key: "));
}

std::vector<std::string> jwt_segments(const std::string& token) {
    std::vector<std::string> parts;
    std::stringstream in(token);
    for (std::string part; std::getline(in, part, '.');)
        parts.push_back(part);
    return parts;
}

OrderedJson decoded_segment(const std::string& segment) {
    const auto bytes = decode_base64_any(segment);
    EXPECT_TRUE(bytes.has_value()) << segment;
    return OrderedJson::parse(bytes.value_or("null"));
}

TEST(QvCall, JwtDecodeReadsThePayloadOnly) {
    EXPECT_EQ(value_of("jwt.decode", {{"token", " eyJhbGciOiJub25lIn0.eyJzdWIiOjF9 "}}),
              (OrderedJson{{"sub", 1}}));
    EXPECT_EQ(value_of("jwt.decode", {{"token", "x.eyJzdWIiOjF9.wrong-signature.extra"}}),
              (OrderedJson{{"sub", 1}}));
    EXPECT_EQ(value_of("jwt.decode", {{"token", "x.WzEsMl0"}}), OrderedJson::parse("[1,2]"));
}

TEST(QvCall, JwtSignHeaderAndClaimRules) {
    const auto now = static_cast<std::int64_t>(::time(nullptr));
    const std::string token = value_of("jwt.sign", {{"payload", {{"sub", "u"}}}, {"key", "k"}});
    auto parts = jwt_segments(token);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(decoded_segment(parts[0]).dump(), R"({"alg":"HS256","typ":"JWT"})");
    OrderedJson claims = decoded_segment(parts[1]);
    EXPECT_EQ(claims.begin().key(), "sub");
    EXPECT_EQ((--claims.end()).key(), "iat");
    EXPECT_NEAR(claims["iat"].get<std::int64_t>(), now, 5);

    const std::string expiring = value_of(
        "jwt.sign",
        {{"payload", {{"iat", 5}, {"exp", 1}, {"a", 1}}},
         {"key", {{"hex", "00ff"}}},
         {"options",
          {{"alg", "hs384"}, {"expiresIn", 60}, {"header", {{"kid", "k1"}, {"typ", "at+jwt"}}}}}});
    parts = jwt_segments(expiring);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(decoded_segment(parts[0]).dump(), R"({"kid":"k1","typ":"at+jwt","alg":"HS384"})");
    claims = decoded_segment(parts[1]);
    EXPECT_EQ(claims.dump().substr(0, 15), R"({"iat":5,"exp":)");  // both kept in place
    EXPECT_NEAR(claims["exp"].get<std::int64_t>(), now + 60, 5);   // from now, not from iat
    // HS384 over the signing input, checked against HMAC computed here.
    const OrderedJson tag = value_of("hmac", {{"algorithm", "sha384"},
                                              {"key", {{"hex", "00ff"}}},
                                              {"data", parts[0] + "." + parts[1]},
                                              {"encoding", "base64url"}});
    EXPECT_EQ(parts[2], tag.get<std::string>());

    for (const OrderedJson& lifetime : {OrderedJson(-5), OrderedJson(1.5), OrderedJson("60")}) {
        const auto p = jwt_segments(value_of("jwt.sign", {{"payload", OrderedJson::object()},
                                                          {"key", "k"},
                                                          {"options", {{"expiresIn", lifetime}}}}));
        EXPECT_FALSE(decoded_segment(p[1]).contains("exp")) << lifetime.dump();
    }
}

// Runs a command; its exit status.
int shell_status(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class QvJwtOpenssl : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-jwt-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(QvJwtOpenssl, Rs256AndHs256SignaturesVerifyWithOpenssl) {
    ASSERT_EQ(shell_status("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                           path("key.pem")),
              0);
    ASSERT_EQ(
        shell_status("openssl pkey -in " + path("key.pem") + " -pubout -out " + path("pub.pem")),
        0);
    std::string pem = read_text(path("key.pem"));
    // Carriage returns and blank lines in the PEM text are read past.
    std::string crlf;
    for (char c : pem) {
        if (c == '\n')
            crlf += "\r\n\r\n";
        else
            crlf += c;
    }
    const std::string token =
        value_of("jwt.sign",
                 {{"payload", {{"sub", "svc"}}}, {"key", crlf}, {"options", {{"alg", "RS256"}}}});
    auto parts = jwt_segments(token);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(decoded_segment(parts[0]).dump(), R"({"alg":"RS256","typ":"JWT"})");
    write_bytes(path("input"), parts[0] + "." + parts[1]);
    write_bytes(path("sig"), *codec::base64_decode_strict(parts[2], codec::Base64Alphabet::url_safe,
                                                          codec::Base64Padding::unpadded));
    EXPECT_EQ(shell_status("openssl dgst -sha256 -verify " + path("pub.pem") + " -signature " +
                           path("sig") + " " + path("input")),
              0);
    // A tampered signing input fails the same check (the check is real).
    write_bytes(path("input"), parts[0] + "." + parts[1] + "x");
    EXPECT_NE(shell_status("openssl dgst -sha256 -verify " + path("pub.pem") + " -signature " +
                           path("sig") + " " + path("input")),
              0);

    const std::string shared = value_of("jwt.sign", {{"payload", {{"a", 1}}}, {"key", "s3cr3t"}});
    parts = jwt_segments(shared);
    write_bytes(path("input"), parts[0] + "." + parts[1]);
    ASSERT_EQ(std::system(("openssl dgst -sha256 -mac HMAC -macopt key:s3cr3t -binary -out " +
                           path("mac") + " " + path("input"))
                              .c_str()),
              0);
    EXPECT_EQ(codec::base64_encode(read_text(path("mac")), codec::Base64Alphabet::url_safe,
                                   codec::Base64Padding::unpadded),
              parts[2]);
}

TEST_F(QvJwtOpenssl, Pkcs1AndEcKeysAreRefused) {
    ASSERT_EQ(shell_status("openssl genrsa -traditional -out " + path("rsa1.pem") + " 1024"), 0);
    ASSERT_EQ(shell_status("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                           path("ec.pem")),
              0);
    for (const char* name : {"rsa1.pem", "ec.pem"}) {
        const OrderedJson args = {{"payload", OrderedJson::object()},
                                  {"key", read_text(path(name))},
                                  {"options", {{"alg", "RS256"}}}};
        EXPECT_TRUE(call_error_of("jwt.sign", args.dump())
                        .starts_with("qv.jwt.sign: not a PKCS#8 RSA key: "))
            << name << ": " << call_error_of("jwt.sign", args.dump());
    }
}

}  // namespace
}  // namespace quorvel::engine::script
