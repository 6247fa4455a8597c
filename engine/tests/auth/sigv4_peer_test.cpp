// Signed sends checked by a peer that recomputes every signature with AWS's
// own signer from what arrived on the wire (tests/peers/lib/aws.js), and
// AssumeRole against the peer's STS.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_test.hpp>
#include <thread>

#include "auth/aws/aws_credentials.hpp"
#include "quorvel/engine/auth/aws/sigv4.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine {
namespace {

using schema::HttpMethod;

// Holds what a signed send needs, so a test changes one member and sends again. The context points
// at providers and secrets, so edits to those two reach the next send. The others are copied:
// token_ref and senders by set_provider(), sender by request(), so each has to be set before that
// call.
class SigV4Peers : public quorvel::testing::PeerTest {
  protected:
    SigV4Peers() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    void SetUp() override {
        PeerTest::SetUp();
        // The provider list stays empty when the base set-up yields no peer.
        if (peer == nullptr) return;
        set_provider("service");
    }

    // Replaces the whole list, so the last call wins and exactly one provider exists, under the
    // name that request() puts in its AuthRef. The sts argument is the endpoint for AssumeRole;
    // plain signing leaves it out.
    void set_provider(std::string service, std::optional<std::string> sts = std::nullopt) {
        schema::AuthProvider provider;
        provider.name = "aws";
        provider.kind = schema::AuthProviderKind::awsSigV4;
        // The key fields and token_ref hold names looked up in secrets, not the credentials
        // themselves, which is why a missing one is reported as secret 'secret-key'.
        provider.aws = schema::AwsSigV4Config{"us-east-1",  std::move(service), "key-id",
                                              "secret-key", token_ref,          sts};
        provider.senders = senders;
        providers = {provider};
    }

    // The request name 'signed' reappears in the expected refusal texts, so the two have to change
    // together.
    schema::Request request(std::string url, HttpMethod method = HttpMethod::GET) {
        schema::Request r;
        r.name = "signed";
        r.method = method;
        r.url = std::move(url);
        r.auth = schema::AuthRef{"aws", sender, {}, {}};
        return r;
    }

    // The peer's verdict on one signed send.
    nlohmann::json verdict(const schema::Request& r) {
        // ASSERT macros need a void function, so a failed send is recorded with EXPECT and a null
        // value is returned. Indexing that temporary with "verified" gives null, which is not
        // true, so the caller's check fails as well.
        const auto done = engine.send(r, variables, context, {}, layers);
        EXPECT_TRUE(done) << (done ? "" : done.error().display());
        if (!done) return {};
        EXPECT_EQ(done->response.status, 200) << done->response.body;
        // With exceptions turned off, a reply that is not JSON comes back as a discarded value
        // instead of throwing from the parser.
        return nlohmann::json::parse(done->response.body, nullptr, false);
    }

    // Gives the error text of a send that should fail. "(sent)" stands for an unexpected success,
    // so a comparison with the expected text fails with a readable message.
    std::string failure(const schema::Request& r) {
        const auto done = engine.send(r, variables, context, {}, layers);
        return done ? std::string("(sent)") : done.error().display();
    }

    Engine engine;
    // The peer has to hold the same secret for this key id: it recomputes the signature from its
    // own copy, and any difference ends in a 403.
    SecretValues secrets{{"key-id", "AKIDEXAMPLE"},
                         {"secret-key", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}};
    // Name of the secret with the base session token; nullopt signs without a token.
    std::optional<std::string> token_ref;
    std::vector<schema::AuthSender> senders;
    // Sender that request() names in its AuthRef; nullopt names none.
    std::optional<std::string> sender;
    std::vector<schema::AuthProvider> providers;
    // Keeps the addresses of the two members declared above, so they must stay in place and be
    // edited there, not swapped for other objects.
    EngineContextRefs context{&providers, &secrets, std::nullopt};
    SettingsLayerRefs layers;
    schema::Environment variables{"dev", {}};
};

TEST_F(SigV4Peers, UrlsQueriesAndPathsVerify) {
    const std::string http = peer->url("http", "/");
    // Needed apart from the base URL because the host case writes its own authority, LOCALHOST in
    // capitals, which has to verify although host names are compared in lower case.
    const std::string port = std::to_string(peer->port("http"));
    // What is signed has to be the form that goes out, not the text written here. The dots case,
    // for example, travels as /aws/dots/b, the fragment is not sent at all, and entries of the
    // query map join those already in the URL.
    const struct {
        std::string url;
        schema::TextMap query;
    } cases[] = {
        {http + "aws/plain", {}},
        {http + "aws/q?b=2&a=1&flag&x=a+b", {{"c", "3"}, {"plus", "a+b"}, {"s", "x/y ~z"}}},
        {http + "aws/reserved/a b/c;d=e/f@g!h$i'j(k)l*m,n/%7E%2F", {}},
        {http + "aws/ünï/中文/é?v=ü", {{"ключ", "значение"}}},
        {"http://LOCALHOST:" + port + "/aws/host-case#fragment", {}},
        {http + "aws/dots/./a/../b", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = request(c.url);
        r.query = c.query;
        EXPECT_EQ(verdict(r)["verified"], true);
    }
}

TEST_F(SigV4Peers, HeadersHostOverrideBodiesAndProtocols) {
    auto headers = request(peer->url("http", "/aws/headers"), HttpMethod::PUT);
    // The padded value is signed as "a b" but sent as written, so signer and verifier must both
    // trim the ends and collapse inner runs of spaces.
    headers.headers = {{"X-Spaces", "  a   b  "},
                       {"Accept", "application/json"},
                       {"User-Agent", "signed-test"},
                       {"Cache-Control", "no-cache"}};
    headers.body = schema::Body{"application/json", R"({"a":1})", std::nullopt, {}, {}};
    EXPECT_EQ(verdict(headers)["verified"], true);

    // Signed for the name the server is addressed by, not the address dialled.
    auto host = request(peer->url("http", "/aws/host"));
    host.headers = {{"Host", "api.example.test"}};
    EXPECT_EQ(verdict(host)["verified"], true);

    // A body of 300000 bytes read from disk: the payload hash has to be computed from the file's
    // contents before the upload starts, and both must see the same bytes.
    const std::string file = ::testing::TempDir() + "/sigv4-peer-body.bin";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        const std::string bytes(300000, 'z');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    auto file_body = request(peer->url("http", "/aws/file"), HttpMethod::POST);
    // The path sits in the last field. The content type is empty, so the signer has to settle on
    // one that also goes out.
    file_body.body = schema::Body{"", "", schema::BodyKind::file, {}, file};
    EXPECT_EQ(verdict(file_body)["verified"], true);

    // Neither the body nor the headers name a content type. One that the HTTP client added by
    // itself after signing would break the match between signed and sent headers.
    auto no_type = request(peer->url("http", "/aws/no-type"), HttpMethod::POST);
    no_type.body = schema::Body{"", "raw", std::nullopt, {}, {}};
    EXPECT_EQ(verdict(no_type)["verified"], true);

    // HTTP/2 carries the host as the :authority pseudo-header, while the signature still covers it
    // under the name host.
    auto h2 = request(peer->url("https", "/aws/h2?z=1"), HttpMethod::POST);
    h2.body = schema::Body{"text/plain", "over h2", std::nullopt, {}, {}};
    // Both settings and the tls block inside are optionals, so each is created before its members
    // are assigned.
    h2.settings = schema::SendSettings{};
    h2.settings->tls = schema::TlsSettings{};
    // The certificate of the local peer is checked against the peer's own CA file.
    h2.settings->tls->ca_bundle_path = peer->ca_file();
    h2.settings->http_version = schema::HttpVersion::http2;
    EXPECT_EQ(verdict(h2)["verified"], true);

    // The method is left at GET, yet the call goes out as a POST. The signature has to cover the
    // method finally used, so signing must come after the GraphQL call is turned into its HTTP
    // form.
    auto graphql = request(peer->url("http", "/aws/graphql"));
    graphql.protocol = schema::Protocol::graphql;
    graphql.graphql = schema::GraphqlCall{"{ hello }", std::nullopt, std::nullopt};
    const auto gql = verdict(graphql);
    EXPECT_EQ(gql["verified"], true);
    EXPECT_EQ(gql["method"], "POST");
}

TEST_F(SigV4Peers, S3VariantAndSessionTokenVerify) {
    // S3 paths are encoded once where other services encode twice: "a b" is signed as a%20b here
    // and would be a%2520b otherwise. The path mixes a raw space with a ready-made %20 so that
    // both forms are covered.
    set_provider("s3");
    auto r = request(peer->url("http", "/aws/bucket/a b/key%20x"), HttpMethod::PUT);
    r.body = schema::Body{"text/plain", "object body", std::nullopt, {}, {}};
    EXPECT_EQ(verdict(r)["verified"], true);

    // A base session token travels signed; the peer knows no token for the
    // base key, so only its presence among the signed headers is checked.
    secrets["session"] = "base-session-token";
    token_ref = "session";
    // The provider built for the first half has no token reference, so it is rebuilt. The new
    // secret needs no such step, since the context points at the map.
    set_provider("service");
    EXPECT_EQ(verdict(request(peer->url("http", "/aws/token")))["verified"], true);
}

// The counterpart to the tests above: it shows that a "verified" reply depends on the secret and
// is not given to every signature.
TEST_F(SigV4Peers, TheVerifierRefusesAWrongSecret) {
    secrets["secret-key"] = "not-the-secret";
    // verdict() would record the 403 as a failure, so the send is made directly. An HTTP error
    // status still counts as a completed send; only a transport or signing error leaves done
    // empty.
    const auto done =
        engine.send(request(peer->url("http", "/aws/wrong")), variables, context, {}, layers);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(done->response.status, 403);
    EXPECT_EQ(nlohmann::json::parse(done->response.body)["reason"], "signature mismatch");
}

TEST_F(SigV4Peers, TheVerifierRefusesHeadersAddedAfterSigning) {
    // Signed by hand and sent as an ordinary request: libcurl's own Accept
    // and the handler's second content type join what was signed.
    auto r = request(peer->url("http", "/aws/late"), HttpMethod::POST);
    // Without its auth reference the engine does not sign the request again and passes on the
    // Authorization header made below.
    r.auth.reset();
    r.body = schema::Body{"text/plain", "late", std::nullopt, {}, {}};
    // The same key pair as in the fixture, region and service included, so the refusal can only
    // come from the headers.
    const auth::SigV4Params params{
        {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", std::nullopt},
        "us-east-1",
        "service"};
    ASSERT_TRUE(auth::aws::sign_request(r, params));
    const auto done = engine.send(r, variables, context, {}, layers);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(done->response.status, 403);
    const auto reply = nlohmann::json::parse(done->response.body);
    EXPECT_EQ(reply["reason"], "signed headers are not the headers sent") << reply.dump();
}

TEST_F(SigV4Peers, TheSignatureReplacesTheRequestsOwnAuthorizationInAnyCase) {
    // Header names are case-insensitive on the wire but these spellings are different strings, so
    // each must be found and replaced.
    for (const std::string name : {"authorization", "Authorization", "AUTHORIZATION"}) {
        SCOPED_TRACE(name);
        // Starts each spelling with an empty log, which the size check of one entry below relies
        // on.
        ASSERT_TRUE(peer->reset_log());
        auto r = request(peer->url("http", "/aws/own-credential"), HttpMethod::POST);
        r.headers = {{name, "Bearer mine"}, {"X-Other", "kept"}};
        r.body = schema::Body{"text/plain", "signed", std::nullopt, {}, {}};
        EXPECT_EQ(verdict(r)["verified"], true);

        const auto log = peer->log();
        ASSERT_TRUE(log);
        ASSERT_EQ(log->size(), 1u) << log->dump();
        std::vector<std::string> credentials;
        // The list keeps every header as a name and value pair, so two credentials sent side by
        // side would both be counted.
        for (const auto& header : (*log)[0]["headerList"]) {
            if (engine::equals_ignoring_ascii_case(header[0].get<std::string>(), "authorization"))
                credentials.push_back(header[1].get<std::string>());
        }
        ASSERT_EQ(credentials.size(), 1u) << log->dump();
        EXPECT_TRUE(credentials[0].starts_with("AWS4-HMAC-SHA256 Credential=")) << credentials[0];
        EXPECT_EQ((*log)[0]["headers"]["x-other"], "kept");
    }
}

// Each refusal is checked by its full text, and the log at the end shows that none of the three
// requests reached the peer.
TEST_F(SigV4Peers, RequestsThatCannotBeSignedAreRefusedBeforeSending) {
    auto mcp = request(peer->url("http", "/mcp"));
    mcp.protocol = schema::Protocol::mcp;
    mcp.mcp = schema::McpCall{"echo", std::nullopt};
    EXPECT_EQ(failure(mcp),
              "auth failed: AWS SigV4 signs HTTP requests; request 'signed' is Mcp. A gRPC or "
              "WebSocket call cannot carry a SigV4 signature computed here — use a different "
              "auth provider for it");

    auto multipart = request(peer->url("http", "/aws/m"), HttpMethod::POST);
    multipart.body = schema::Body{"", "", schema::BodyKind::multipart, {}, {}};
    EXPECT_EQ(failure(multipart),
              "auth failed: AWS SigV4 cannot sign the multipart body of request 'signed': the "
              "multipart boundary is chosen by the HTTP client after signing, so the payload "
              "hash would not match what is sent. Use a text or file body");

    // The file is opened to hash it, so its absence shows up while signing. It is reported as a
    // body failure rather than an auth failure, unlike the two refusals above.
    auto missing = request(peer->url("http", "/aws/f"), HttpMethod::POST);
    missing.body = schema::Body{"", "", schema::BodyKind::file, {}, "/nonexistent/body.bin"};
    EXPECT_EQ(failure(missing),
              "body failed: AWS SigV4: reading body file /nonexistent/body.bin: No such file or "
              "directory");
    const auto log = peer->log();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty()) << log->dump();
}

// Adds a role to the provider, which puts an exchange before the signed send: the base keys sign
// an AssumeRole to the peer, and the credentials it returns sign the request itself.
class StsPeers : public SigV4Peers {
  protected:
    // Makes the role the provider's only sender. Requests that name no sender still go through it,
    // as the tests that leave sender unset show. The sender list has to be filled before
    // set_provider() copies it.
    void with_role(schema::TextMap vars, std::string sts_path = "/sts") {
        schema::AuthSender role;
        // The space and the slash are deliberate test input: session names may contain neither,
        // and both turn into hyphens, giving quorvel-ci-runner-main.
        role.id = "ci runner/main";
        role.vars = std::move(vars);
        senders = {role};
        set_provider("service", peer->url("http", sts_path));
    }

    // The form of the last AssumeRole the peer received.
    nlohmann::json last_sts_form() {
        const auto log = peer->log();
        if (!log) return {};
        // Searches from the newest entry back and matches by prefix, so endpoints such as
        // /sts/status/403 count too. Null comes back when there is no log or no such entry.
        for (auto it = log->rbegin(); it != log->rend(); ++it) {
            if ((*it)["path"].get<std::string>().starts_with("/sts")) return (*it)["form"];
        }
        return {};
    }
};

TEST_F(StsPeers, RoleCredentialsSignLaterRequestsAndAreCached) {
    with_role({{"roleArn", "arn:aws:iam::123456789012:role/peer-role"},
               {"durationSeconds", "+900"},
               {"externalId", "ext-1"}});
    EXPECT_EQ(verdict(request(peer->url("http", "/aws/one")))["verified"], true);
    EXPECT_EQ(verdict(request(peer->url("http", "/aws/two")))["verified"], true);

    const auto log = peer->log();
    ASSERT_TRUE(log);
    int sts_calls = 0;
    // Each comparison adds 0 or 1. Two sends with a single exchange mean the second one used the
    // cached credentials.
    for (const auto& entry : *log)
        sts_calls += entry["path"] == "/sts";
    EXPECT_EQ(sts_calls, 1);
    const auto form = last_sts_form();
    EXPECT_EQ(form["Action"], "AssumeRole");
    EXPECT_EQ(form["Version"], "2011-06-15");
    EXPECT_EQ(form["RoleArn"], "arn:aws:iam::123456789012:role/peer-role");
    EXPECT_EQ(form["RoleSessionName"], "quorvel-ci-runner-main");
    EXPECT_EQ(form["DurationSeconds"], "900");
    EXPECT_EQ(form["ExternalId"], "ext-1");
    for (const auto& entry : *log) {
        if (entry["path"] == "/sts") {
            // The parsed form is already decoded, so the percent-encoding of the colons can only
            // be seen in the raw body.
            EXPECT_NE(entry["body"].get<std::string>().find("RoleArn=arn%3Aaws%3Aiam%3A%3A"),
                      std::string::npos);
        }
    }

    // The key is built without a sender because the requests above named none.
    const auto cached = engine.authenticator().cached(auth::cache_key("aws", std::nullopt));
    ASSERT_TRUE(cached && cached->expiry && cached->signing);
    const auto left = *cached->expiry - auth::Clock::now();
    // Of the 900 seconds asked for, at most 870 may remain, so the cached expiry lies at least 30
    // seconds before the end and credentials are renewed early. The lower bound leaves ten seconds
    // for the test to run.
    EXPECT_GT(left, std::chrono::seconds(860));
    EXPECT_LE(left, std::chrono::seconds(870));
    EXPECT_TRUE(cached->signing->access_key_id.starts_with("ASIAPEERROLE"));
    // The temporary secret and token come from the exchange and are not among the configured
    // secrets, so they have to be added to the values hidden from output.
    const auto redacted = engine.credential_values_to_redact();
    EXPECT_NE(std::find(redacted.begin(), redacted.end(), *cached->signing->session_token),
              redacted.end());
    EXPECT_NE(std::find(redacted.begin(), redacted.end(), cached->signing->secret_access_key),
              redacted.end());
}

TEST_F(StsPeers, BaseSessionTokenSignsTheAssumeRoleAndEmptyExternalIdIsLeftOut) {
    secrets["session"] = "base-session";
    token_ref = "session";
    // An empty externalId counts as not given. The explicit sessionName replaces the derived name
    // entirely, and the missing duration falls back to 3600.
    with_role({{"roleArn", "arn:aws:iam::1:role/r"}, {"externalId", ""}, {"sessionName", "me"}});
    EXPECT_EQ(verdict(request(peer->url("http", "/aws/t")))["verified"], true);
    const auto form = last_sts_form();
    EXPECT_FALSE(form.contains("ExternalId"));
    EXPECT_EQ(form["RoleSessionName"], "me");
    EXPECT_EQ(form["DurationSeconds"], "3600");
    const auto log = peer->log();
    ASSERT_TRUE(log);
    for (const auto& entry : *log) {
        if (entry["path"] == "/sts") {
            // The exchange is signed with the base credentials, so their token has to travel with
            // it.
            EXPECT_EQ(entry["headers"]["x-amz-security-token"], "base-session");
        }
    }
}

TEST_F(StsPeers, AnEndpointQueryIsSignedAndSent) {
    with_role({{"roleArn", "arn:aws:iam::1:role/r"}}, "/sts?tenant=a b&x=1");
    EXPECT_EQ(verdict(request(peer->url("http", "/aws/q")))["verified"], true);
    const auto log = peer->log();
    ASSERT_TRUE(log);
    // The exchange comes first in the log because its result is needed to sign the request. The
    // raw space in the endpoint arrives as %20.
    EXPECT_EQ(log->front()["url"], "/sts?tenant=a%20b&x=1");
}

TEST_F(StsPeers, FailuresHaveTheirTexts) {
    // An empty error body leaves the text ending in a colon and a space. The last case names a
    // sender the provider does not have, and its endpoint would otherwise answer normally.
    const struct {
        std::string path;
        std::optional<std::string> chosen;
        std::string expected;
    } cases[] = {
        {"/sts/status/403", std::nullopt,
         "auth failed: AWS provider 'aws': STS AssumeRole returned 403 Forbidden: denied by the "
         "peer"},
        {"/sts/empty/500", std::nullopt,
         "auth failed: AWS provider 'aws': STS AssumeRole returned 500 Internal Server Error: "},
        {"/sts/no-session-token", std::nullopt,
         "auth failed: AWS provider 'aws': STS AssumeRole response had no <SessionToken>"},
        {"/sts", "nobody",
         "auth failed: AWS provider 'aws' has no sender 'nobody' — add it, or send with no "
         "sender to use the base credentials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        with_role({{"roleArn", "arn:aws:iam::1:role/r"}}, c.path);
        // Set before request(), which copies it into the AuthRef.
        sender = c.chosen;
        EXPECT_EQ(failure(request(peer->url("http", "/aws/x"))), c.expected);
    }
    // Clears the unknown sender of the last case, so the next failure concerns the erased secret
    // alone.
    sender.reset();
    secrets.erase("secret-key");
    EXPECT_EQ(failure(request(peer->url("http", "/aws/x"))),
              "auth failed: AWS provider 'aws' needs secret 'secret-key' (secret access key)");
}

TEST_F(StsPeers, UnreachableStsIsAnExchangeFailure) {
    senders = {schema::AuthSender{"r", "", "", {}, {{"roleArn", "arn:aws:iam::1:role/r"}}}};
    // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
    // fails. The rest of the message comes from the HTTP client and varies, hence the check of the
    // prefix only.
    set_provider("service", "http://127.0.0.1:1/");
    const std::string text = failure(request(peer->url("http", "/aws/x")));
    EXPECT_TRUE(text.starts_with("auth failed: STS AssumeRole request failed: ")) << text;
}

}  // namespace
}  // namespace quorvel::engine
