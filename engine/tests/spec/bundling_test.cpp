// Bundling external $ref documents into one description: a fixture tree
// read from disk and served by the test peer bundles to a snapshot whose
// full dereference equals the published dereferencer's; names, warnings,
// limits and the refusals of local files.

#include "quorvel/engine/spec/bundling.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/build_slowdown.hpp"
#include "quorvel/testing/peer_process.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::spec {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempFolder;

// Built from the source folder fixed at compile time, so the tests do not depend on the folder
// they are started in.
const fs::path kSpecs = fs::path(QUORVEL_SOURCE_DIR) / "tests/peers/static/specs";

// The published dereferencer comes with the peers' npm packages (npm ci in
// tests/peers); a checkout without them skips the comparisons, saying so.
bool have_dereferencer() {
    return fs::exists(fs::path(QUORVEL_SOURCE_DIR) /
                      "tests/peers/node_modules/@apidevtools/json-schema-ref-parser");
}

// The dereferencer's full dereference of a file or URL, order-insensitive.
nlohmann::json dereferenced(const std::string& target) {
    // The command goes through a shell, so a target must not contain a single quote.
    const std::string command = fmt::format(
        "node '{}' '{}'", (fs::path(QUORVEL_SOURCE_DIR) / "tests/peers/deref.js").string(), target);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return nullptr;
    std::string out;
    char buffer[4096];
    // The output is drained to its end before pclose, so the child is not left writing to a closed
    // pipe and its exit status is its own.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    // With exceptions off, unparsable output gives a discarded value, which is not an object; a
    // caller can test for that with is_object.
    return nlohmann::json::parse(out, nullptr, false);
}

// Everything but `components`, which bundling adds to: what a client of
// the description sees once every reference is followed.
nlohmann::json without_components(nlohmann::json document) {
    // Erasing an absent key does nothing, but a document that is not an object makes erase throw,
    // so callers need an object here.
    document.erase("components");
    return document;
}

// Collects the string `$ref` values in document order, duplicates included. A `$ref` whose value
// is not a string is walked like any other member, so references nested below it are still found.
std::vector<std::string> all_refs(const Json& document) {
    std::vector<std::string> out;
    // A std::function, since the lambda has to call itself by name.
    std::function<void(const Json&)> walk = [&](const Json& v) {
        if (v.is_object()) {
            for (const auto& [key, child] : v.items()) {
                if (key == "$ref" && child.is_string())
                    out.push_back(child.get<std::string>());
                else
                    walk(child);
            }
        } else if (v.is_array()) {
            for (const auto& child : v)
                walk(child);
        }
    };
    walk(document);
    return out;
}

// The names come in the object's own order, so comparing the result with a list checks placement
// order as well as content.
std::vector<std::string> member_names(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

class Bundling : public ::testing::Test {
  protected:
    const protocol::http::PlainClient client;

    // Loads a description and bundles it in place, returning the changed document with its
    // warnings. The location serves twice: to read the document and as the base for its relative
    // references. Without a root, files outside the description's folder may be referenced too.
    std::pair<Json, std::vector<std::string>> bundled(const std::string& location,
                                                      std::optional<fs::path> root = std::nullopt) {
        auto document = load_document(location, client);
        // Does not end the test: after a failed load an empty object is bundled, and the caller's
        // own checks run on that.
        EXPECT_TRUE(document.has_value()) << location;
        Json out = document.value_or(Json::object());
        auto warnings = bundle(out, location, {.client = client, .files_root = std::move(root)});
        return {std::move(out), std::move(warnings)};
    }

    // The snapshot's dereference, written out and read back the way a
    // committed snapshot would be.
    nlohmann::json snapshot_dereference(const Json& snapshot) {
        // Each call overwrites the same file. Its folder does not matter to the result as long as
        // the snapshot's references are all local.
        const fs::path file = scratch.write("snapshot.json", text::pretty_json(snapshot));
        return dereferenced(file.string());
    }

    TempFolder scratch;
};

TEST_F(Bundling, FixtureTreeFromDiskMatchesTheDereferencer) {
    if (!have_dereferencer()) GTEST_SKIP() << "tests/peers has no node_modules: run npm ci there";
    const std::string api = (kSpecs / "pets/api.yaml").string();
    // The root is the whole specs folder rather than pets, because the tree also uses
    // shared/owner.json, which lies beside pets.
    auto [snapshot, warnings] = bundled(api, kSpecs);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    for (const std::string& ref : all_refs(snapshot))
        EXPECT_TRUE(ref.starts_with("#/components/")) << ref;

    // The description's own Tag keeps its name; the shared Tag, met in the
    // first pass, is Tag_2; the one inside pet.yaml, met in the second,
    // Tag_3. A fragment whose second-to-last piece names no section (the
    // parameter "#/limit") goes to the schemas.
    EXPECT_EQ(member_names(snapshot["components"]["schemas"]),
              (std::vector<std::string>{"Tag", "limit", "pet", "Owner", "Tag_2", "Tag_3", "Problem",
                                        "Label"}));
    EXPECT_EQ(member_names(snapshot["components"]["responses"]),
              (std::vector<std::string>{"Error", "NotFound"}));
    // No section is created for the parameter, as it was placed among the schemas above.
    EXPECT_FALSE(snapshot["components"].contains("parameters"));

    const nlohmann::json expected = dereferenced(api);
    // Stops the test before the comparison when the dereferencer gave no usable output, since
    // erasing a member from a non-object would throw.
    ASSERT_TRUE(expected.is_object());
    EXPECT_EQ(without_components(snapshot_dereference(snapshot)), without_components(expected));
    // The comparison above leaves out `components`, so the description's own Tag is checked apart,
    // to show that the other two Tags did not displace it.
    EXPECT_EQ(snapshot_dereference(snapshot)["components"]["schemas"]["Tag"],
              expected["components"]["schemas"]["Tag"]);
}

TEST_F(Bundling, FixtureTreeServedByThePeerBundlesTheSameAndFetchesEachDocumentOnce) {
    if (!have_dereferencer()) GTEST_SKIP() << "tests/peers has no node_modules: run npm ci there";
    const auto& peer = quorvel::testing::shared_peer();
    ASSERT_TRUE(peer.has_value()) << peer.error().message;
    // The peer is shared between tests, so its log is emptied first; what it holds later comes
    // from this test alone.
    ASSERT_TRUE(peer->reset_log().has_value());
    const std::string url = peer->url("http", "/static/specs/pets/api.yaml");
    auto [snapshot, warnings] = bundled(url);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    // The expected side is read from disk, not from the peer, so that the dereferencer's own reads
    // do not appear in the log checked below.
    EXPECT_EQ(without_components(snapshot_dereference(snapshot)),
              without_components(dereferenced((kSpecs / "pets/api.yaml").string())));

    auto log = peer->log("http");
    ASSERT_TRUE(log.has_value());
    std::vector<std::string> fetched;
    for (const auto& entry : *log)
        fetched.push_back(entry["url"].get<std::string>());
    // The order of fetching is not under test. Comparing sorted lists still catches a document
    // that was fetched twice or not at all.
    std::ranges::sort(fetched);
    EXPECT_EQ(fetched, (std::vector<std::string>{
                           "/static/specs/pets/api.yaml",
                           "/static/specs/pets/common/common.yaml",
                           "/static/specs/pets/common/parameters.yaml",
                           "/static/specs/pets/common/responses.yaml",
                           "/static/specs/pets/schemas/pet.yaml",
                           "/static/specs/shared/owner.json",
                       }));
}

TEST_F(Bundling, ADescriptionWithoutExternalReferencesIsUnchanged) {
    // Two things that must not count as external: a reference that starts with "#", and a `$ref`
    // whose value is a number.
    Json document = Json::parse(R"({"paths": {"/a": {"$ref": "#/x"}}, "x": {"$ref": 5}})");
    // bundle edits its argument, so a copy is needed to compare against.
    const Json before = document;
    EXPECT_EQ(bundle(document, "api.yaml", {.client = client}), std::vector<std::string>{});
    EXPECT_EQ(document, before);
}

TEST_F(Bundling, FailuresBecomeWarningsAndStayInTheDocument) {
    const auto& peer = quorvel::testing::shared_peer();
    ASSERT_TRUE(peer.has_value()) << peer.error().message;
    const std::string dir = scratch.path().string();
    const std::string missing_url = peer->url("http", "/static/nope.yaml");
    scratch.write("bad.yaml", "a: [1\n");
    scratch.write("list.yaml", "items: [{type: string}]\n");
    // The description sits one folder down, so "../schemas/pet.yaml#/Pet" has to resolve to
    // schemas/pet.yaml directly under the scratch folder. That folder is never written, which
    // makes the read fail.
    const std::string api = scratch
                                .write("specs/api.yaml", fmt::format(R"(
a: {{$ref: "../schemas/pet.yaml#/Pet"}}
b: {{$ref: "../schemas/pet.yaml#/Pet"}}
c: {{$ref: "../schemas/pet.yaml#/Other"}}
d: {{$ref: "../bad.yaml"}}
e: {{$ref: "../list.yaml#/items/0"}}
f: {{$ref: "{}#/x"}}
)",
                                                                     missing_url))
                                .string();
    auto [document, warnings] = bundled(api);
    const std::string pet = dir + "/schemas/pet.yaml";
    // Six references give five warnings because `a` and `b` are the same reference. The order is
    // that of the absolute reference texts, not of the document: "#/Other" comes before "#/Pet",
    // and the http one after the local paths.
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_TRUE(warnings[0].starts_with(
        fmt::format("$ref '{}/bad.yaml': referenced document is not valid JSON/YAML: ", dir)))
        << warnings[0];
    // The array item exists, but a fragment is never followed into an array, so it is reported as
    // not found.
    EXPECT_EQ(warnings[1], fmt::format("$ref '{}/list.yaml#/items/0': '#/items/0' not found in the "
                                       "referenced document",
                                       dir));
    // One missing file, two fragments: tried (and reported) twice.
    EXPECT_EQ(warnings[2], fmt::format("$ref '{}#/Other': spec resolution failed: reading {}: No "
                                       "such file or directory",
                                       pet, pet));
    EXPECT_EQ(warnings[3],
              fmt::format("$ref '{}#/Pet': spec resolution failed: reading {}: No such "
                          "file or directory",
                          pet, pet));
    EXPECT_EQ(
        warnings[4],
        fmt::format("$ref '{0}#/x': spec resolution failed: fetching {0}: HTTP 404", missing_url));
    // References are made absolute before they are followed, so even one that fails no longer
    // depends on where the description lies.
    EXPECT_EQ(document["a"]["$ref"], pet + "#/Pet") << "the absolute form stays";
    EXPECT_EQ(document["b"]["$ref"], pet + "#/Pet");
}

TEST_F(Bundling, NamesCollideSanitiseAndFallBackToTheFileStem) {
    scratch.write("one.yaml", "components: {schemas: {Pet: {title: one}}}\n");
    scratch.write("two.yaml", "components: {schemas: {Pet: {title: two}}}\n");
    scratch.write("pet.v2.yaml", "title: whole\n");
    // The second key uses a YAML escape for é, while the reference below spells the letter itself;
    // both must name the same member.
    scratch.write("odd.yaml", "/pets: {title: slash}\n\"n\\u00e9\": {title: accent}\n");
    scratch.write("errors.yaml", "NotFound: {description: gone}\n");
    // The first two references are listed with two.yaml ahead of one.yaml, so that the numbering
    // shows which order is used for naming.
    const std::string api = scratch
                                .write("api.yaml", R"(
components: {schemas: {Pet: {title: own}}}
x:
  - {$ref: "two.yaml#/components/schemas/Pet"}
  - {$ref: "one.yaml#/components/schemas/Pet"}
  - {$ref: "pet.v2.yaml"}
  - {$ref: "odd.yaml#/~1pets"}
  - {$ref: "odd.yaml#/né"}
  - {$ref: "errors.yaml#/responses/NotFound/"}
)")
                                .string();
    auto [document, warnings] = bundled(api);
    EXPECT_EQ(warnings.size(), 1u) << "errors.yaml has no member `responses`";
    std::vector<std::string> refs;
    for (const auto& item : document["x"])
        refs.push_back(item["$ref"].get<std::string>());
    // Names are given in the order of the reference texts. The description's own Pet keeps its
    // name, one.yaml's becomes Pet_2 and two.yaml's Pet_3. The fragment "~1pets" is decoded to
    // "/pets" for the lookup, but the name is made from the undecoded piece, hence "_1pets". A
    // reference without a fragment takes the file name without its last extension, "pet.v2".
    EXPECT_EQ(refs, (std::vector<std::string>{
                        "#/components/schemas/Pet_3",
                        "#/components/schemas/Pet_2",
                        "#/components/schemas/pet.v2",
                        "#/components/schemas/_1pets",
                        "#/components/schemas/n_",
                        scratch.path().string() + "/errors.yaml#/responses/NotFound/",
                    }));
    // The title tells which file the part came from, which the name alone does not.
    EXPECT_EQ(document["components"]["schemas"]["Pet_2"]["title"], "one");
    EXPECT_EQ(document["components"]["schemas"]["_1pets"]["title"], "slash");
}

TEST_F(Bundling, SelfReferencesArePlacedOnceAndPartsChooseTheirSection) {
    // Node refers to itself with a fragment local to lib.yaml. Once moved, that fragment would
    // point into the wrong document, so it has to be rewritten like an external one.
    scratch.write("lib.yaml", R"(
definitions:
  Node: {properties: {next: {$ref: "#/definitions/Node"}}}
components:
  responses:
    Gone: {description: gone}
  securitySchemes:
    key: {type: apiKey}
)");
    const std::string api = scratch
                                .write("api.yaml", R"(
a: {$ref: "lib.yaml#/definitions/Node"}
b: {$ref: "lib.yaml#/components/responses/Gone"}
c: {$ref: "lib.yaml#/components/securitySchemes/key"}
)")
                                .string();
    auto [document, warnings] = bundled(api);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(document["a"]["$ref"], "#/components/schemas/Node");
    // The inner reference resolves to lib.yaml's Node, the part already placed, so it points back
    // there instead of producing a Node_2.
    EXPECT_EQ(document["components"]["schemas"]["Node"]["properties"]["next"]["$ref"],
              "#/components/schemas/Node");
    // The piece before the last one in a fragment picks the section: "responses" keeps its own,
    // while "securitySchemes" below ends up in the schemas.
    EXPECT_EQ(document["b"]["$ref"], "#/components/responses/Gone");
    EXPECT_EQ(document["c"]["$ref"], "#/components/schemas/key");
}

// Pointers that name one value however they are written (empty pieces,
// a trailing slash, a "./" in the location, the whole document with or
// without "#/") lead to one placed part.
TEST_F(Bundling, PlacesOnePartOnceHoweverItsReferenceIsSpelled) {
    scratch.write("big.yaml", "x: {title: big}\ny: {title: other}\n");
    scratch.write("whole.yaml", "title: whole\n");
    const std::string api = scratch
                                .write("api.yaml", R"(
x:
  - {$ref: "big.yaml#/x"}
  - {$ref: "big.yaml#//x"}
  - {$ref: "big.yaml#///x"}
  - {$ref: "big.yaml#/x/"}
  - {$ref: "./big.yaml#/x"}
  - {$ref: "big.yaml#/y"}
  - {$ref: "whole.yaml"}
  - {$ref: "whole.yaml#/"}
  - {$ref: "whole.yaml#//"}
)")
                                .string();
    auto [document, warnings] = bundled(api);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    std::vector<std::string> refs;
    for (const auto& item : document["x"])
        refs.push_back(item["$ref"].get<std::string>());
    const std::string x = "#/components/schemas/x";
    const std::string whole = "#/components/schemas/whole";
    EXPECT_EQ(refs, (std::vector<std::string>{x, x, x, x, x, "#/components/schemas/y", whole, whole,
                                              whole}));
    // Nine references leave three parts. A spelling taken for a different part would show up here
    // as an extra name such as "x_2".
    EXPECT_EQ(member_names(document["components"]["schemas"]),
              (std::vector<std::string>{"x", "y", "whole"}));
}

// Many references into one large document, each to a part of its own: were
// each fragment looked up by a scan of the section it names, bundling these
// would take minutes, not a fraction of a second.
TEST_F(Bundling, FollowsManyReferencesIntoOneLargeDocumentInProportion) {
    constexpr std::size_t kPartCount = 100'000;
    std::string parts;
    std::string refs;
    for (std::size_t i = 0; i < kPartCount; ++i) {
        const char* separator = i == 0 ? "" : ",";
        parts += fmt::format(R"({}"E{}": {{"title": "e{}"}})", separator, i, i);
        // The references run backwards, from E99999 down to E0, so a front-to-back scan would have
        // the most work on the very first ones.
        refs += fmt::format(R"({}{{"$ref": "errors.json#/components/schemas/E{}"}})", separator,
                            kPartCount - 1 - i);
    }
    scratch.write("errors.json", R"({"components": {"schemas": {)" + parts + "}}}");
    const fs::path api = scratch.write("api.json", R"({"paths": {}, "x-all": [)" + refs + "]}");
    // The measured span takes in reading and parsing both files as well as bundling them, so the
    // bound has to cover all of it. Building the texts is left out.
    const double started = quorvel::testing::cpu_seconds();
    auto [document, warnings] = bundled(api.string());
    EXPECT_LT(quorvel::testing::cpu_seconds() - started, quorvel::testing::kLinearCostBoundSeconds);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    const Json& placed = document["components"]["schemas"];
    // Fatal, because the lookup below needs the part to be present.
    ASSERT_EQ(placed.size(), kPartCount);
    // Placed in the order of the references' texts, each rewritten to its part.
    EXPECT_EQ(document["x-all"].front()["$ref"],
              fmt::format("#/components/schemas/E{}", kPartCount - 1));
    EXPECT_EQ(placed[fmt::format("E{}", kPartCount - 1)]["title"],
              fmt::format("e{}", kPartCount - 1));
}

// Each document is within what a read takes (a few kilobytes that expand,
// through YAML aliases, to about 12 MB), but together they would bundle to
// more than 64 MiB: the part that would pass that is not placed, and the
// warning says where bundling stopped.
TEST_F(Bundling, StopsBeforeTheBundledDescriptionPassesTheCeiling) {
    // Writes a YAML flow list with one item repeated: three times "0" gives "[0, 0, 0]". Given an
    // alias such as "*s" as the item, the list expands when it is read.
    const auto list = [](int n, std::string_view item) {
        std::string out = "[";
        for (int i = 0; i < n; ++i)
            out += fmt::format("{}{}", i == 0 ? "" : ", ", item);
        return out + "]";
    };
    // `pad`: nodes of the document's own, which give it room for its aliases.
    const std::string part = "s: &s \"" + std::string(1000, 'v') + "\"\na: &a " + list(100, "*s") +
                             "\nb: " + list(120, "*a") + "\npad: " + list(150, "0") + "\n";
    // In compact JSON the string `s` takes 1,002 bytes, `a` holds it 100 times for 100,301, and
    // `b` holds that 120 times for 12,036,241. Five such parts make about 60.2 million bytes,
    // below the 67,108,864 of 64 MiB; a sixth would bring it to about 72.2 million.
    std::string api_text = "x:\n";
    for (int i = 1; i <= 6; ++i) {
        // The six files have equal text but different locations, so they count as separate parts
        // and each adds its full size.
        scratch.write(fmt::format("d{}.yaml", i), part);
        api_text += fmt::format("  - {{$ref: \"d{}.yaml#/b\"}}\n", i);
    }
    auto [document, warnings] = bundled(scratch.write("api.yaml", api_text).string());
    const std::string sixth = scratch.path().string() + "/d6.yaml#/b";
    // Bundling ends at the first part that does not fit, so there is a single warning. It is fatal
    // here because the warning is read by index next.
    ASSERT_EQ(warnings.size(), 1u) << fmt::format("{}", fmt::join(warnings, "\n"));
    EXPECT_EQ(warnings[0],
              fmt::format("stopped bundling at $ref '{}': placing it would make the description "
                          "larger than 64 MiB, the most a fetched document may hold; it and the "
                          "references not yet followed stay external",
                          sixth));
    std::vector<std::string> refs;
    for (const auto& item : document["x"])
        refs.push_back(item["$ref"].get<std::string>());
    // The five parts placed before the stop stay usable, and the sixth reference is left in its
    // absolute form.
    EXPECT_EQ(refs,
              (std::vector<std::string>{"#/components/schemas/b", "#/components/schemas/b_2",
                                        "#/components/schemas/b_3", "#/components/schemas/b_4",
                                        "#/components/schemas/b_5", sixth}));
    EXPECT_LE(text::compact_json(document).size(), kMaxBundledBytes);
}

TEST_F(Bundling, StopsAfterSixteenPasses) {
    // Each pass places one document of the chain. With 16, the last pass places d16, which refers
    // to nothing further; with 17, the same pass brings in a reference to d17 that no later pass
    // follows. The warning appears in both cases, so only the references left over tell them
    // apart.
    for (const int further : {16, 17}) {
        SCOPED_TRACE(further);
        // A folder for each chain length, so files of the shorter chain cannot stand in for those
        // of the longer one.
        const TempFolder chain;
        for (int i = 1; i <= further; ++i) {
            chain.write(
                fmt::format("d{}.yaml", i),
                i < further ? fmt::format("next: {{$ref: \"d{}.yaml\"}}\n", i + 1) : "end: true\n");
        }
        const std::string api = chain.write("api.yaml", "root: {$ref: \"d1.yaml\"}\n").string();
        auto [document, warnings] = bundled(api);
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(
            warnings.back(),
            "stopped resolving $refs after 16 rounds — the document may have a reference cycle");
        const auto refs = all_refs(document);
        // A bundled reference starts with "#"; one that does not still points at a document
        // outside.
        const bool external_left =
            std::ranges::any_of(refs, [](const std::string& r) { return !r.starts_with('#'); });
        EXPECT_EQ(external_left, further == 17);
    }
}

TEST_F(Bundling, RefusesMoreThan256ReferencedDocuments) {
    std::string api_text = "x:\n";
    // The bound is inclusive, which makes 257 referenced documents, one over the limit; the
    // description itself is not counted. The numbers are padded to three digits so that text order
    // matches number order and d256 is the one refused. Unpadded, "d99" would sort last.
    for (int i = 0; i <= 256; ++i) {
        scratch.write(fmt::format("d{:03}.yaml", i), "v: 1\n");
        api_text += fmt::format("  - {{$ref: \"d{:03}.yaml\"}}\n", i);
    }
    auto [document, warnings] = bundled(scratch.write("api.yaml", api_text).string());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], fmt::format("$ref '{}/d256.yaml': refused to load more than 256 "
                                       "referenced documents",
                                       scratch.path().string()));
}

TEST_F(Bundling, ARemoteDocumentNeverReadsLocalFiles) {
    const auto& peer = quorvel::testing::shared_peer();
    ASSERT_TRUE(peer.has_value()) << peer.error().message;
    // The whole warning list is compared, so the refusal must be the one and only complaint.
    auto [remote, remote_warnings] = bundled(peer->url("http", "/static/specs/hostile/api.yaml"));
    EXPECT_EQ(remote_warnings,
              std::vector<std::string>{
                  "$ref 'file:///etc/hostname#/x': spec resolution failed: refusing "
                  "file:///etc/hostname: a description fetched from a URL may reference only "
                  "http(s) documents"});

    const std::string leaf = peer->url("http", "/static/specs/hostile/leaf.yaml");
    // Here the description is a local file and the document it fetches refers to a local one. The
    // refusal therefore has to depend on the document that holds the reference, not on where
    // bundling began. No workspace root is given, so that check is not what stops it.
    auto [local, local_warnings] =
        bundled(scratch.write("api.yaml", fmt::format("a: {{$ref: \"{}\"}}\n", leaf)).string());
    ASSERT_EQ(local_warnings.size(), 1u);
    EXPECT_TRUE(
        local_warnings[0].starts_with("$ref 'file:///etc/hostname': spec resolution failed: "
                                      "refusing file:///etc/hostname"))
        << local_warnings[0];
}

TEST_F(Bundling, LocalFilesOnlyInsideTheWorkspace) {
    scratch.write("outside.yaml", "secret: 1\n");
    scratch.write("ws/inside.yaml", "fine: 1\n");
    // The link's own path lies inside the workspace but its target does not, so comparing the
    // paths as written would let it through.
    fs::create_symlink(scratch.path() / "outside.yaml", scratch.path() / "ws/link.yaml");
    const std::string api = scratch
                                .write("ws/api.yaml", R"(
a: {$ref: "../outside.yaml"}
b: {$ref: "link.yaml"}
c: {$ref: "inside.yaml"}
)")
                                .string();
    auto [document, warnings] = bundled(api, scratch.path() / "ws");
    const std::string dir = scratch.path().string();
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            fmt::format("$ref '{0}/outside.yaml': spec resolution failed: refusing "
                                        "{0}/outside.yaml: it lies outside the workspace folder",
                                        dir),
                            fmt::format("$ref '{0}/ws/link.yaml': spec resolution failed: refusing "
                                        "{0}/ws/link.yaml: it lies outside the workspace folder",
                                        dir),
                        }));
    // The control case: a file inside the workspace is still placed, so the refusals above are not
    // simply refusals of everything.
    EXPECT_EQ(document["c"]["$ref"], "#/components/schemas/inside");
}

struct AbsoluteCase {
    std::string_view base;
    std::string_view ref;
    // Whether a reference that starts with "#" is to be joined to the base too, as parts moved out
    // of their document need.
    bool include_local;
    // Empty when the reference needs no rewriting: it is local and left so, or it is already a
    // full URL.
    std::optional<std::string> expected;
    // GoogleTest finds this by argument-dependent lookup and prints the two inputs instead of the
    // raw bytes of the struct.
    friend void PrintTo(const AbsoluteCase& c, std::ostream* os) {
        *os << c.base << " + " << c.ref;
    }
};

class AbsoluteRefs : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsoluteRefs, JoinOntoTheBase) {
    const AbsoluteCase& c = GetParam();
    EXPECT_EQ(absolutize_ref(c.base, c.ref, c.include_local), c.expected)
        << c.base << " + " << c.ref;
}

// The rows cover relative paths, absolute paths and URLs. For "specs/api.yaml" with
// "../../x.yaml#", the first ".." removes "specs", the second has nothing left to remove and is
// kept, and the empty fragment is dropped, which gives "../x.yaml".
INSTANTIATE_TEST_SUITE_P(
    Table, AbsoluteRefs,
    ::testing::Values(AbsoluteCase{"specs/api.yaml", "schemas/pet.yaml#/Pet", false,
                                   "specs/schemas/pet.yaml#/Pet"},
                      AbsoluteCase{"specs/api.yaml", "../x.yaml", false, "x.yaml"},
                      AbsoluteCase{"specs/api.yaml", "../../x.yaml#", false, "../x.yaml"},
                      AbsoluteCase{"/a/b/api.yaml", "./c/../d.yaml", false, "/a/b/d.yaml"},
                      AbsoluteCase{"/a/api.yaml", "/etc/x.yaml#/y", false, "/etc/x.yaml#/y"},
                      AbsoluteCase{"api.yaml", "x.yaml", false, "x.yaml"},
                      AbsoluteCase{"", "x.yaml", false, "x.yaml"},
                      AbsoluteCase{"specs/api.yaml", "#/definitions/A", false, std::nullopt},
                      AbsoluteCase{"specs/c.yaml", "#/definitions/A", true,
                                   "specs/c.yaml#/definitions/A"},
                      AbsoluteCase{"specs/api.yaml", "https://h.test/x.yaml", false, std::nullopt},
                      AbsoluteCase{"http://h.test/specs/api.yaml", "../common/pet.yaml#/Pet", false,
                                   "http://h.test/common/pet.yaml#/Pet"},
                      AbsoluteCase{"http://h.test/specs/api.yaml", "/root.yaml", false,
                                   "http://h.test/root.yaml"}));

TEST(BundleNames, SanitiseOneUnderscorePerCharacter) {
    EXPECT_EQ(sanitize_name("Pet-v1.0_x"), "Pet-v1.0_x");
    // The space, the slash, é and € each give one underscore, although é takes two bytes in UTF-8
    // and € three. Replacing byte by byte would give more.
    EXPECT_EQ(sanitize_name("a b/é€"), "a_b___");
    // A component needs a name, so an empty one gets a fixed fallback.
    EXPECT_EQ(sanitize_name(""), "External");
}

TEST(BundleLookup, FragmentsSkipEmptyPiecesAndNeverIndexArrays) {
    const Json doc = Json::parse(R"({"a": {"b": 1, "/x": 2, "~y": 3}, "l": [4]})");
    // The doubled and the trailing slash give empty pieces, which are skipped, so this is the path
    // a, b.
    EXPECT_EQ(*pointer_lookup(doc, "/a//b/"), 1);
    // The leading slash is optional, and "~1" stands for a slash within a key, so this finds the
    // member "/x".
    EXPECT_EQ(*pointer_lookup(doc, "a/~1x"), 2);
    EXPECT_EQ(*pointer_lookup(doc, "/a/~0y"), 3);
    // A null pointer means not found, so a caller must test the result before using it.
    EXPECT_EQ(pointer_lookup(doc, "/l/0"), nullptr);
    // With no pieces left the fragment names the document itself; comparing addresses shows that
    // it is not a copy.
    EXPECT_EQ(pointer_lookup(doc, "///"), &doc);
    EXPECT_EQ(location_of("a.yaml#/x"), "a.yaml");
    // A bare "#" counts as no fragment, so "a.yaml#" and "a.yaml" name the same thing.
    EXPECT_EQ(fragment_of("a.yaml#"), std::nullopt);
}

// The scan lets a reader skip building a tree it would only throw away, so
// its yes must be one the tree gives too; a no may be wrong.
TEST(ExternalRefScan, SaysYesOnlyWhereTheTreeHoldsAnExternalReference) {
    // The two answers are kept apart because they may differ in one direction: `shows` without
    // `in_tree` would break the scan's promise, while the reverse is a permitted miss, as in the
    // row with the escaped key.
    struct Case {
        std::string_view text;
        bool shows;
        bool in_tree;
    };
    const Case cases[] = {
        {R"({"a": {"$ref": "other.json#/x"}})", true, true},
        {R"({"a": {"$ref"  :
            "https://h.test/x.yaml"}})",
         true, true},
        {R"({"a": {"$ref": ""}})", true, true},
        {R"({"a": {"$ref": "#/components/schemas/x"}})", false, false},
        // The value spelled with an escape, local once read: no evidence.
        {R"({"a": {"$ref": "\u0023/x"}})", false, false},
        // A key written with an escape is one the scan cannot see.
        {R"({"a": {"\u0024ref": "other.json"}})", false, true},
        // Inside strings, and a "$ref" that is a value or ends a longer key.
        {R"({"d": "see \"$ref\": \"x.json\"", "e": ["$ref", "x"]})", false, false},
        {R"({"d\"$ref": "x.json"})", false, false},
        {R"({"$ref": {"$ref": "#/a"}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_shows_external_ref(c.text), c.shows);
        auto tree = read_plain_json_tree(c.text);
        // The plain reader may decline a text; the tree is then built from a full parse, so that
        // each row is checked against a tree.
        if (!tree) {
            auto value = text::parse_json(c.text);
            ASSERT_TRUE(value) << value.error();
            tree = json_tree_of(*value);
        }
        EXPECT_EQ(has_external_refs(*tree), c.in_tree);
    }
}

}  // namespace
}  // namespace quorvel::engine::spec
