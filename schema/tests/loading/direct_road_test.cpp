// Auth-provider and route-matcher files as the workspace loader reads them:
// straight from the text, the reader alone deciding, every error shown with
// its path, line and column.
#include "loading/direct_road.hpp"

#include <gtest/gtest.h>

namespace quorvel::schema {
namespace {

// Folds the reader's result into one string, so a table row can state success and failure in the
// same column. What an accepted record holds is lost here, so tests of its fields call the reader
// directly.
std::string auth_file(std::string_view text) {
    auto r = read_auth_provider_file(text);
    return r ? "ok" : r.error().display();
}

std::string matcher_file(std::string_view text) {
    auto r = read_route_matcher_file(text);
    return r ? "ok" : r.error().display();
}

TEST(DirectRoad, AuthProviderFileErrors) {
    // Tail shared by the unknown-key rows. The order of the names is part of the expected text, so
    // a key added to the record or moved within it has to change here too.
    const std::string provider_keys =
        "expected one of `name`, `kind`, `script`, `integration`, `request`, `extract`, `oauth`, "
        "`aws`, `config`, `secretRefs`, `senders`, `inject`";
    struct Case {
        std::string text;
        std::string shown;
    };
    // Columns count from 1 and point at the value: in `extract: {}` the brace is the tenth
    // character, hence column 10. A fault placed at the very start of the text is shown with no
    // position, as in the `formatVersion` row. A bare `-` in `senders` is read as an empty mapping
    // that lacks `id`, while `~` for `config` or `scopes` is refused as a unit value. The port row
    // uses 70000 because a u16 ends at 65535.
    const std::vector<Case> cases = {
        {"", "missing field `name`"},
        // Only a comment: no document, so the mapping is where the text ends.
        {"# only a comment\n", "missing field `name` at line 2 column 1"},
        {"~\n", "invalid type: unit value, expected struct AuthProvider"},
        {"name: p\n", "missing field `kind`"},
        {"formatVersion: 1\nname: p\nkind: script\n",
         "unknown field `formatVersion`, " + provider_keys},
        {"name: p\nkind: script\nName: q\n",
         "unknown field `Name`, " + provider_keys + " at line 3 column 1"},
        {"name: p\nkind: script\nscript: ~\nscript: a.js\n", "duplicate field `script`"},
        {"name: p\nkind: request\nextract: {}\n",
         "extract: missing field `var` at line 3 column 10"},
        {"name: p\nkind: script\nconfig: ~\n",
         "config: invalid type: unit value, expected a map at line 3 column 9"},
        {"name: p\nkind: script\nsenders:\n  -\n",
         "senders[0]: missing field `id` at line 4 column 4"},
        {"name: p\nkind: awsSigV4\naws: {region: r, service: s}\n",
         "aws: missing field `accessKeyIdRef` at line 3 column 6"},
        {"name: p\nkind: oauth2\noauth:\n  grant: clientCredentials\n  clientId: c\n  scopes: ~\n",
         "oauth.scopes: invalid type: unit value, expected a sequence at line 6 column 11"},
        {"name: p\nkind: oauth2\noauth: {grant: refreshToken, clientId: c, redirectPort: 70000}\n",
         "oauth.redirectPort: invalid value: integer `70000`, expected u16 at line 3 column 57"},
        // The worked example: a bad placement name deep inside the request.
        {"name: p\n"
         "kind: request\n"
         "request:\n"
         "  name: token\n"
         "  method: POST\n"
         "  url: http://127.0.0.1:9/token\n"
         "  auth:\n"
         "    inject:\n"
         "      target: Header\n",
         "request.auth.inject.target: unknown variant `Header`, expected one of `header`, "
         "`query`, `cookie`, `body`, `variable` at line 9 column 15"},
        {"name: p\nkind: script\n---\nname: q\nkind: script\n",
         "deserializing from YAML containing more than one document is not supported"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(auth_file(c.text), c.shown) << c.text;
}

TEST(DirectRoad, AuthProviderFileTakesScalarsAsText) {
    // An empty `name:` gives the empty string instead of a missing field, and the unquoted numbers
    // 12345 and 8080 arrive as their characters. The `oauth` block is accepted although the kind
    // is `script`, so the reader does not tie blocks to the kind.
    auto p = read_auth_provider_file(
        "name:\nkind: script\nsecretRefs: [a, b]\nsenders: []\n"
        "oauth: {grant: clientCredentials, clientId: 12345, extraParams: {port: 8080}}\n");
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->secret_refs, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(p->senders.empty());
    // Has to stop the test on failure, because the next lines dereference the optional block.
    ASSERT_TRUE(p->oauth);
    EXPECT_EQ(p->oauth->client_id, "12345");
    EXPECT_EQ(p->oauth->extra_params, (TextMap{{"port", "8080"}}));
}

TEST(DirectRoad, RouteMatcherFileErrors) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // With several fields absent the first in the order `name`, `kind`, `config` is reported:
    // `config: c` lacks two and names only `name`. An empty `kind:` is an unknown variant with
    // empty text, placed right after the colon at column 6. The word `yes` counts as a string, so
    // it cannot set the boolean `transcodes`.
    const std::vector<Case> cases = {
        {"", "missing field `name`"},
        {"[a, b]\n", "invalid type: sequence, expected struct RouteMatcher"},
        {"config: c\n", "missing field `name`"},
        {"name: n\nconfig: c\n", "missing field `kind`"},
        {"name: n\nkind: kong\n", "missing field `config`"},
        {"name: n\nkind: Kong\nconfig: c\n",
         "kind: unknown variant `Kong`, expected one of `kong`, `nginx`, `envoy` at line 2 column "
         "7"},
        {"name: n\nkind:\nconfig: c\n",
         "kind: unknown variant ``, expected one of `kong`, `nginx`, `envoy` at line 2 column 6"},
        {"name: n\nkind: nginx\nconfig:\n  server: {}\n",
         "config: invalid type: map, expected a string at line 4 column 3"},
        {"name: n\nkind: kong\nconfig: c\noverrides: ~\n",
         "overrides: invalid type: unit value, expected a sequence at line 4 column 12"},
        {"name: n\nkind: kong\nconfig: c\noverrides: {upstream: u, from: a, to: b}\n",
         "overrides: invalid type: map, expected a sequence at line 4 column 12"},
        {"name: n\nkind: kong\nconfig: c\noverrides:\n  - from: /a\n    to: /b\n",
         "overrides[0]: missing field `upstream` at line 5 column 5"},
        {"name: n\nkind: kong\nconfig: c\noverrides:\n  - [u, /a, /b]\n",
         "overrides[0]: invalid type: sequence, expected struct RouteOverride at line 5 column 5"},
        {"name: n\nkind: kong\nconfig: c\ntranscode: true\n",
         "unknown field `transcode`, expected one of `name`, `kind`, `config`, `overrides`, "
         "`transcodes` at line 4 column 1"},
        {"name: n\nkind: kong\nconfig: c\ntranscodes: yes\n",
         "transcodes: invalid type: string \"yes\", expected a boolean at line 4 column 13"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matcher_file(c.text), c.shown) << c.text;

    // The accepted counterparts of the refused rows: 42 becomes text, a bare `overrides:` is an
    // empty list although `~` there is an error, and `~` for the optional `transcodes` leaves it
    // unset.
    auto m =
        read_route_matcher_file("name: n\nkind: envoy\nconfig: 42\noverrides:\ntranscodes: ~\n");
    ASSERT_TRUE(m) << m.error().display();
    EXPECT_EQ(m->config, "42");
    EXPECT_TRUE(m->overrides.empty());
    EXPECT_FALSE(m->transcodes.has_value());
}

}  // namespace
}  // namespace quorvel::schema
