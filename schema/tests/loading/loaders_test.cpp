// The versioned loaders: version probe, migration, pruning, warnings, and
// which error a failed load reports.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::schema {
namespace {

// "ok: <warnings joined by | >" or "error: <display>".
template <class Load>
std::string outcome(Load load, std::string_view text) {
    auto r = load(text);
    if (!r) return "error: " + r.error().display();
    // Warnings are joined in the order the loader returned them, so the expected strings also fix
    // that order. A clean load gives exactly `ok`.
    std::string out = "ok";
    for (const LoadWarning& w : r->warnings)
        out += " | " + w.message;
    return out;
}

// Has no `formatVersion`, so that a row can put its own in front. It ends inside the node's
// mapping, which lets a row append a line indented by four spaces as a further key of that node.
constexpr std::string_view kChainBody =
    "name: c\nnodes:\n  - id: a\n    type: delay\n    position: {x: 0, y: 0}\n";

TEST(Loaders, FormatVersionProbeAndReconciliation) {
    // Expected for version 4 only, one above what is supported. The text is reused because this
    // warning comes first, before any notice of ignored fields.
    const std::string newer3 =
        "This chain was written by a newer Quorvel (formatVersion 4; this build understands 3). "
        "It was loaded, but saving it is refused so nothing the newer build wrote is lost.";
    const std::string body(kChainBody);
    struct Row {
        std::string text, expected;
    };
    // An equal version loads silently, a newer one loads with a warning, and 1 or 2 is migrated to
    // 3. Zero, a missing version or a wrongly typed one is an error. A tag does not hide the
    // number, so `!v 2` still migrates from 2. 4294967296 is one more than a u32 can hold.
    // `body.substr(8)` cuts off the eight characters of the `name: c` line, newline included, so
    // the version 4 row fails on the missing name and the error says that versions had been
    // reconciled first.
    const Row chain_rows[] = {
        {"formatVersion: 3\n" + body, "ok"},
        {"formatVersion: 4\n" + body, "ok | " + newer3},
        {"formatVersion: 4\nowner: me\n" + body + "    comment: x\n",
         "ok | " + newer3 +
             " | This chain was written by a newer Quorvel; unknown fields were ignored: "
             "nodes.comment, owner"},
        {"formatVersion: 1\n" + body,
         "ok | This chain was migrated from formatVersion 1 to 3; saving it writes the current "
         "version."},
        {"formatVersion: !v 2\n" + body,
         "ok | This chain was migrated from formatVersion 2 to 3; saving it writes the current "
         "version."},
        {"formatVersion: 0\n" + body,
         "error: no migration path from chain formatVersion 0 (this build understands 3)"},
        {body, "error: missing field `formatVersion`"},
        {"formatVersion: \"3\"\n" + body,
         "error: formatVersion: invalid type: string \"3\", expected u32 at line 1 column 16"},
        {"formatVersion: -3\n" + body,
         "error: formatVersion: invalid value: integer `-3`, expected u32 at line 1 column 16"},
        {"formatVersion: 3.0\n" + body,
         "error: formatVersion: invalid type: floating point `3.0`, expected u32 at line 1 column "
         "16"},
        {"formatVersion: 4294967296\n" + body,
         "error: formatVersion: invalid value: integer `4294967296`, expected u32 at line 1 column "
         "16"},
        {"formatVersion: 4\n" + body.substr(8),
         "error: this chain declares formatVersion 4 (this build understands 3) and could not be "
         "loaded even after reconciling versions: missing field `name`"},
        {"", "error: missing field `formatVersion`"},
        {"- a\n- b\n", "error: invalid type: sequence, expected struct Chain"},
        {"formatVersion: 3\n---\nx: 1\n",
         "error: deserializing from YAML containing more than one document is not supported"},
        // The second document is refused whatever the first holds.
        {"formatVersion: 3\nname: a\nname: b\n---\nx: 1\n",
         "error: deserializing from YAML containing more than one document is not supported"},
        {"formatVersion: 3\nname: [\n",
         "error: did not find expected node content at line 3 column 1, while parsing a flow node"},
    };
    for (const Row& r : chain_rows)
        EXPECT_EQ(outcome(load_chain, r.text), r.expected) << r.text;

    // Unlike a chain, an API provider without a version counts as version 1, and so does one whose
    // version is the string "2". That default also reaches the empty text and the list: both are
    // handled as version 1, and their read errors come wrapped in the version sentence.
    const Row provider_rows[] = {
        {"id: p\nname: P\nurl: http://h\n",
         "ok | This API provider was migrated from formatVersion 1 to 2; saving it writes the "
         "current version."},
        {"formatVersion: \"2\"\nid: p\nname: P\nurl: u\n",
         "ok | This API provider was migrated from formatVersion 1 to 2; saving it writes the "
         "current version."},
        {"formatVersion: 2\nid: p\nname: P\nurl: u\n", "ok"},
        {"",
         "error: this API provider declares formatVersion 1 (this build understands 2) and "
         "could not be loaded even after reconciling versions: missing field `formatVersion`"},
        {"- a\n",
         "error: this API provider declares formatVersion 1 (this build understands 2) "
         "and could not be loaded even after reconciling versions: invalid type: "
         "sequence, expected struct ApiProvider"},
    };
    for (const Row& r : provider_rows) {
        EXPECT_EQ(outcome(load_api_provider, r.text), r.expected) << r.text;
    }

    // Without a version the file is taken as version 1, where the top-level keys are the endpoint
    // ids themselves. The migration therefore needs a mapping and names what it found instead; a
    // tagged mapping is reported as a scalar. A version 2 file may leave out `overlays`
    // altogether.
    const Row overlay_rows[] = {
        {"ep-1: {baseSignature: s1}\n",
         "ok | This overlay file was migrated from formatVersion 1 to 2; saving it writes the "
         "current version."},
        {"",
         "error: this overlay file is not a mapping of endpoint ids (found an empty "
         "document); a v1 overlay file maps each endpoint id to its recorded edit"},
        {"- a\n",
         "error: this overlay file is not a mapping of endpoint ids (found a list); a v1 "
         "overlay file maps each endpoint id to its recorded edit"},
        {"!t {a: 1}\n",
         "error: this overlay file is not a mapping of endpoint ids (found a "
         "scalar); a v1 overlay file maps each endpoint id to its recorded edit"},
        {"formatVersion: 2\n", "ok"},
        {"formatVersion: 3\noverlays:\n  ep-1: {baseSignature: s, note: x}\n",
         "ok | This overlay file was written by a newer Quorvel (formatVersion 3; this build "
         "understands 2). It was loaded, but saving it is refused so nothing the newer build "
         "wrote is lost. | This overlay file was written by a newer Quorvel; unknown fields were "
         "ignored: overlays.note"},
    };
    for (const Row& r : overlay_rows)
        EXPECT_EQ(outcome(load_overlays, r.text), r.expected) << r.text;

    // Collections follow the chain rule, so a missing version is refused and not taken as 1. Their
    // message for version 0 carries an extra closing clause that the chain message lacks.
    EXPECT_EQ(outcome(load_collection, "name: c\n"), "error: missing field `formatVersion`");
    EXPECT_EQ(outcome(load_collection, "formatVersion: 0\nname: c\n"),
              "error: no migration path from collection formatVersion 0 (this build understands "
              "2); the file may predate the released format");
}

TEST(Loaders, LoadedKeepsTheDeclaredVersionAndWarningFields) {
    auto p = load_api_provider("id: p\nname: P\nurl: u\n");
    ASSERT_TRUE(p) << p.error().display();
    // Two versions are kept apart: the outer one is what the file declared, or 1 by default, and
    // the record holds the version after migration.
    EXPECT_EQ(p->format_version, 1u);
    EXPECT_EQ(p->record.format_version, 2u);
    ASSERT_EQ(p->warnings.size(), 1u);
    EXPECT_EQ(p->warnings[0].kind, LoadWarningKind::Migrated);
    EXPECT_EQ(p->warnings[0].declared_version, 1u);
    EXPECT_EQ(p->warnings[0].supported_version, 2u);

    // A newer file is not lowered to the supported version, so the record keeps 9. The unknown
    // keys come back sorted, `alpha` before `zeta`, although the text has them the other way
    // round, and they belong to the second warning only.
    auto c = load_chain("formatVersion: 9\nname: c\nzeta: 1\nalpha: 2\n");
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(c->record.format_version, 9u);
    ASSERT_EQ(c->warnings.size(), 2u);
    EXPECT_EQ(c->warnings[1].kind, LoadWarningKind::UnknownFieldsIgnored);
    EXPECT_EQ(c->warnings[1].unknown_fields, (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(c->warnings[0].unknown_fields.empty());

    // The ids are written b then a, yet iteration starts at a. An explicit `~` for `headers` reads
    // as cleared, while a missing key reads as absent; an overlay has to keep these two states
    // distinct.
    auto o = load_overlays("b: {baseSignature: s}\na: {baseSignature: t, headers: ~}\n");
    ASSERT_TRUE(o) << o.error().display();
    ASSERT_EQ(o->record.overlays.size(), 2u);
    EXPECT_EQ(o->record.overlays.begin()->first, "a");
    EXPECT_TRUE(o->record.overlays.at("a").headers.is_cleared());
    EXPECT_TRUE(o->record.overlays.at("b").headers.is_absent());
}

// A newer file keeps what this build knows, free-form map contents included.
TEST(Loaders, PruningKeepsKnownKeysAndUserData) {
    // Mixes unknown keys with free-form ones. `nodes` is known in a chain but not in a collection,
    // and `pinned` and `realm` sit deep inside known blocks. `X-Anything` and `whatever` lie in
    // user maps, so they must survive and go unreported.
    auto c = load_collection(
        "formatVersion: 7\nname: c\nnodes: []\n"
        "requests:\n  - name: r\n    method: GET\n    url: u\n    headers: {X-Anything: 1x}\n"
        "    settings: {tls: {caBundlePath: a.pem, pinned: yes}}\n"
        "defaults:\n  settings:\n    proxy: {url: p, auth: {username: u, passwordRef: s, realm: "
        "r}}\n"
        "  variables: {whatever: v}\n"
        "3: numeric key\n");
    ASSERT_TRUE(c) << c.error().display();
    ASSERT_EQ(c->warnings.size(), 2u);
    // Paths are sorted and carry no list index, so the key inside the first request is just
    // `requests.settings.tls.pinned`. The numeric key 3 has no text to show and appears as a fixed
    // placeholder, which sorts ahead of the letters.
    EXPECT_EQ(c->warnings[1].unknown_fields,
              (std::vector<std::string>{"<non-string key>", "defaults.settings.proxy.auth.realm",
                                        "nodes", "requests.settings.tls.pinned"}));
    EXPECT_EQ(c->record.requests[0].headers.at("X-Anything"), "1x");
    EXPECT_EQ(c->record.requests[0].settings->tls->ca_bundle_path, "a.pem");
    EXPECT_EQ(c->record.defaults->variables.at("whatever"), "v");

    // A key spelling a known dotted path stays, and the record read refuses it.
    EXPECT_EQ(outcome(load_chain, "formatVersion: 4\nname: c\nsettings.timeoutMs: 1\n"),
              "error: this chain declares formatVersion 4 (this build understands 3) and could "
              "not be loaded even after reconciling versions: unknown field `settings.timeoutMs`, "
              "expected one of `formatVersion`, `name`, `nodes`, `edges`, `settings`");
    // Unknown keys under a tagged value are not looked at.
    EXPECT_EQ(
        outcome(load_chain, "formatVersion: 4\nname: c\nsettings: !t {bogus: 1}\n").substr(0, 40),
        "error: this chain declares formatVersion");
}

// The tree decides what a file may hold; the text reader only places the
// problem, and only when it failed at the same node.
TEST(Loaders, LocatedErrorsComeFromTheNodeThatFailed) {
    struct Row {
        std::string text, expected;
    };
    const Row rows[] = {
        // Both readers fail at the same node: the text reader's located error.
        {"formatVersion: 3\nname: c\nnodes:\n  - id: a\n    type: filter\n    position: {x: 0, y: "
         "0}\n",
         "error: nodes[0].type: unknown variant `filter`, expected one of `request`, `input`, "
         "`environment`, `math`, `transform`, `generator`, `utility`, `set`, `aggregate`, "
         "`script`, `assert`, `condition`, `router`, `loop`, `merge`, `split`, `delay` at line 5 "
         "column 11"},
        {"formatVersion: 3\nname: c\nnodes:\n  - id: a\n    type: request\n    position: {x: 0, y: "
         "0}\n"
         "    request:\n      inline: {name: r, method: GET, url: u, bogus: 1}\n",
         "error: nodes[0].request.inline: unknown field `bogus`, expected one of `name`, "
         "`protocol`, `method`, `url`, `query`, `headers`, `body`, `auth`, `grpc`, `graphql`, "
         "`langgraph`, `mcp`, `prerunChain`, `routeMatcher`, `useCookieJar`, `tests`, "
         "`settings`, `scripts` at line 8 column 46"},
        // The text reader accepts the value: the tree's own error, placed at its node.
        {"formatVersion: 3\nname: 5\n",
         "error: name: invalid type: integer `5`, expected a string at line 2 column 7"},
        // The text reader would stop earlier at a construct the loader accepts
        // (a null list); the tree's error at the real fault is shown.
        {"formatVersion: 3\nname: c\nedges: ~\nnodes:\n  - {id: a, type: delay, position: {x: 0, "
         "y: 0}, bad: 1}\n",
         "error: nodes[0]: unknown field `bad`, expected one of `id`, `type`, `position`, "
         "`request`, `extract`, `utility`, `rules`, `config`, `script`, `assertions`, `fields`, "
         "`ports`, `onError`, `region` at line 5 column 50"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(outcome(load_chain, r.text), r.expected) << r.text;
}

// Sets two uses of aliases against each other: a short text that expands into a huge tree must be
// refused, while ordinary sharing of a small block must load. A change to the repetition limit has
// to keep both halves passing.
TEST(Loaders, AliasesToOneRequestAreBoundedByTheTreeTheyBuild) {
    const std::string head = "formatVersion: 2\nname: c\nrequests:\n";
    const std::string request =
        "{name: a, method: GET, url: 'http://127.0.0.1/a', headers: {A: '1', B: '2', C: '3'}}";
    std::string bomb = head + "  - &r " + request + "\n";
    // Adds 100,000 references of seven bytes, about 700 kB of text. Expanded, they would give
    // 100,001 full requests with three headers apiece.
    for (int i = 0; i < 100'000; ++i)
        bomb += "  - *r\n";
    // The right error alone is not enough, since it could come after the whole tree was built; the
    // time bound demands an early stop. A steady clock is unaffected by changes to the system
    // time, and the factor stretches the five seconds for slower builds.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(load_collection, bomb), "error: repetition limit exceeded");
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(5) * quorvel::testing::kBuildSlowdown);

    // Every request sharing one set of headers still loads.
    std::string shared = head +
                         "  - {name: r0, method: GET, url: 'http://127.0.0.1/', headers: "
                         "&h {A: '1', B: '2', C: '3', D: '4', E: '5'}}\n";
    // Starts at 1 because request r0 is already in the text and defines the anchor, which must
    // come before its aliases. The result is 5,000 requests, 4,999 of them pointing at one map of
    // five headers.
    for (int i = 1; i < 5'000; ++i) {
        shared += "  - {name: r" + std::to_string(i) +
                  ", method: GET, url: 'http://127.0.0.1/', headers: *h}\n";
    }
    auto loaded = load_collection(shared);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    ASSERT_EQ(loaded->record.requests.size(), 5'000u);
    EXPECT_EQ(loaded->record.requests.back().headers, loaded->record.requests.front().headers);
}

TEST(Loaders, EachFileIsParsedOnce) {
    // Covers a successful load and two failing ones, a wrong container and a wrong scalar. Finding
    // the position for an error must not cost a second parse.
    for (std::string_view text : {std::string_view("formatVersion: 3\nname: c\n"),
                                  std::string_view("formatVersion: 3\nname: [x]\n"),
                                  std::string_view("formatVersion: 3\nname: 5\n")}) {
        (void)known_chain_keys();
        // Read after the known keys have been requested, so work done to build that set stays out
        // of the count. The difference is compared rather than the total, because other loads in
        // the same process move the counter too.
        std::uint64_t before = testing_hooks::parse_count();
        (void)load_chain(text);
        EXPECT_EQ(testing_hooks::parse_count() - before, 1u) << text;
    }
}

// Version 3 is newer than the supported 2, which sends each load through pruning and so to the
// known keys. With 16 threads making 20 loads apiece, 320 loads share one set.
TEST(Loaders, KnownKeySetsAreBuiltOnceUnderConcurrentFirstLoads) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([] {
            for (int j = 0; j < 20; ++j) {
                auto r = load_api_provider("formatVersion: 3\nid: p\nname: P\nurl: u\nextra: 1\n");
                // A failed ASSERT leaves only this thread's lambda, not the test. It comes first
                // because the next line reads through the result.
                ASSERT_TRUE(r);
                ASSERT_EQ(r->warnings.size(), 2u);
            }
        });
    }
    // Joining comes before the count is read, so that all loads have finished; destroying a thread
    // that is still joinable would also end the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(testing_hooks::key_set_builds("API provider"), 1u);
}

TEST(Migrations, CalledDirectly) {
    auto tree = parse_value_tree("formatVersion: 1\nname: c\n");
    ASSERT_TRUE(tree);
    // Migration edits the tree in place and also rewrites its `formatVersion` entry, here from 1
    // to 3 in two steps' distance with one call.
    ASSERT_TRUE(migrate_chain(*tree, 1));
    EXPECT_EQ(tree->entries()[0].value, YamlValue::unsigned_integer(3));
    // The version passed in decides, not the one stored in the tree: the tree says 3 by now, yet 7
    // is refused as a downgrade. This is also why the same chain tree can serve for the overlay
    // and provider refusals that follow.
    EXPECT_EQ(migrate_chain(*tree, 7).error().display(),
              "cannot migrate a chain *down* from formatVersion 7 to 3");
    EXPECT_EQ(migrate_overlays(*tree, 3).error().display(),
              "cannot migrate an overlay file *down* from formatVersion 3 to 2");
    EXPECT_EQ(migrate_api_provider(*tree, 0).error().display(),
              "no migration path from API-provider formatVersion 0 (this build understands 2)");

    // Shows the change of shape between overlay versions: the endpoint ids move from the top level
    // to a new `overlays` mapping, with their contents untouched, and a `formatVersion` of 2 is
    // added beside it.
    auto v1 = parse_value_tree("ep-1: {baseSignature: a}\nep-2: {baseSignature: b}\n");
    ASSERT_TRUE(v1);
    ASSERT_TRUE(migrate_overlays(*v1, 1));
    auto expected = parse_value_tree(
        "overlays: {ep-1: {baseSignature: a}, ep-2: {baseSignature: b}}\nformatVersion: 2\n");
    EXPECT_EQ(*v1, *expected);
}

}  // namespace
}  // namespace quorvel::schema
