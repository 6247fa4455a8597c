// A file at the current version is read from its events without the value
// tree, and a large one from its events as they are parsed, none kept. Both
// roads must give exactly the tree road's result: the same record where they
// take the file, and otherwise nothing, so the tree road gives the same
// error as ever. Each test loads texts every way and compares.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/schema/yaml/record_writer.hpp"
#include "yaml/yaml_test_texts.hpp"

namespace quorvel::schema {
namespace {

// Equal, or written alike (a NaN is never equal to itself).
template <Record R>
bool same_record(const R& a, const R& b) {
    return a == b || emit_yaml(write_record(a)) == emit_yaml(write_record(b));
}

constexpr unsigned kChain = 1, kCollection = 2, kProvider = 4, kOverlays = 8;

template <Record R>
void expect_same_load(const std::expected<Loaded<R>, YamlError>& road,
                      const std::expected<Loaded<R>, YamlError>& tree, const std::string& name,
                      const std::string& text) {
    EXPECT_EQ(road.has_value(), tree.has_value()) << name << "\n" << text;
    if (road && tree) {
        EXPECT_TRUE(same_record(road->record, tree->record)) << name << "\n" << text;
        EXPECT_EQ(road->warnings, tree->warnings) << name;
        EXPECT_EQ(road->format_version, tree->format_version) << name;
    } else if (!road && !tree) {
        EXPECT_EQ(road.error(), tree.error()) << name << "\n" << text;
        EXPECT_EQ(road.error().display(), tree.error().display()) << name;
    }
}

// Loads `text` by the events road, by the stream road (every size sent to
// it) and by the tree, and expects one result; also holds the events reader
// against the tree reader and the stream reader against the events reader,
// whatever the version. Returns whether the events reader took the text as R.
template <Record R>
bool loads_alike(std::expected<Loaded<R>, YamlError> (*load)(std::string_view),
                 const std::string& text, const std::string& name) {
    testing_hooks::set_direct_read(true);
    auto direct = load(text);
    const std::size_t stream_from = testing_hooks::set_stream_read_from(0);
    auto streamed = load(text);
    testing_hooks::set_stream_read_from(stream_from);
    testing_hooks::set_direct_read(false);
    auto tree = load(text);
    testing_hooks::set_direct_read(true);
    expect_same_load(direct, tree, name, text);
    expect_same_load(streamed, tree, name + " (streamed)", text);

    const YamlDocument doc = parse_document(text);
    std::optional<R> from_events = read_record_from_events<R>(doc);
    const std::optional<R> from_stream = read_record_from_stream<R>(text);
    EXPECT_EQ(from_stream.has_value(), from_events.has_value())
        << name << ": the stream and the event list take different texts\n"
        << text;
    if (from_stream && from_events) {
        EXPECT_TRUE(same_record(*from_stream, *from_events)) << name << "\n" << text;
    }
    if (!from_events) return false;
    auto value_tree = build_value_tree(doc);
    EXPECT_TRUE(value_tree) << name << ": the events road took a text the tree refuses\n" << text;
    if (!value_tree) return true;
    auto from_tree = read_record_from_tree<R>(std::move(*value_tree));
    EXPECT_TRUE(from_tree) << name << ": the events road took a text the tree reader refuses: "
                           << from_tree.error().display() << "\n"
                           << text;
    if (from_tree) {
        EXPECT_TRUE(same_record(*from_events, *from_tree)) << name << "\n" << text;
    }
    return true;
}

unsigned all_load_alike(const std::string& text, const std::string& name) {
    unsigned taken = 0;
    taken |= loads_alike(load_chain, text, name) ? kChain : 0;
    taken |= loads_alike(load_collection, text, name) ? kCollection : 0;
    taken |= loads_alike(load_api_provider, text, name) ? kProvider : 0;
    taken |= loads_alike(load_overlays, text, name) ? kOverlays : 0;
    return taken;
}

// Each construct the two readers could see differently, with whether the
// events reader is meant to take the text as the kind it is written for
// (whatever its version; the loaders use it at the current one only).
TEST(DirectRead, ConstructsReadAlikeOrGoToTheTree) {
    const std::string chain = "formatVersion: 3\nname: c\n";
    const std::string node = chain + "nodes:\n  - id: n\n    type: request\n";
    const std::string collection = "formatVersion: 2\nname: c\nrequests:\n";
    const std::string overlay = "formatVersion: 2\noverlays:\n  e:\n    baseSignature: s\n";
    struct Case {
        std::string text;
        unsigned kind;
        bool direct;
    };
    const std::vector<Case> cases = {
        // plain texts, typing of scalars read as text
        {chain, kChain, true},
        {"---\n# c\n" + chain + "...\n", kChain, true},
        {"{formatVersion: 3, name: c, nodes: [], edges: []}", kChain, true},
        {"\"formatVersion\": 0x3\n'name': c\n", kChain, true},
        {"formatVersion: 3\nname: '5'\n", kChain, true},
        {"formatVersion: 3\nname: 0123\n", kChain, true},
        {"formatVersion: 3\nname: -0123\n", kChain, true},
        {"formatVersion: 3\nname: |\n  two\n  lines\n", kChain, true},
        {"formatVersion: 3\nname: ''\n", kChain, true},
        {"formatVersion: 3\nname: 5\n", kChain, false},
        {"formatVersion: 3\nname: true\n", kChain, false},
        {"formatVersion: 3\nname: ~\n", kChain, false},
        {"formatVersion: 3\nname:\n", kChain, false},
        {"formatVersion: 3\nname: 1e3\n", kChain, false},
        {"formatVersion: 3\nname: .inf\n", kChain, false},
        {"formatVersion: 3\nname: [c]\n", kChain, false},
        // numbers and booleans
        {node + "    position: {x: -3, y: 1.5e2}\n", kChain, true},
        {node + "    position: {x: -0, y: .NaN}\n", kChain, true},
        {node + "    position: {x: -9223372036854775808, y: 18446744073709551615}\n", kChain, true},
        {node + "    position: {x: -9223372036854775809, y: 0}\n", kChain, false},
        {node + "    position: {x: 18446744073709551616, y: 0}\n", kChain, false},
        {node + "    position: {x: 1e400, y: 0}\n", kChain, false},
        {node + "    position: {x: '1', y: 0}\n", kChain, false},
        {node + "    position: {x: 0b11, y: 0o7}\n", kChain, true},
        {chain + "settings: {timeoutMs: 0x10, teardownTimeoutMs: 18446744073709551615}\n", kChain,
         true},
        {chain + "settings: {timeoutMs: -1}\n", kChain, false},
        {chain + "settings: {timeoutMs: 010}\n", kChain, false},
        {chain + "settings: {timeoutMs: 1.0}\n", kChain, false},
        {collection + "  - {name: r, method: GET, url: u, useCookieJar: False}\n", kCollection,
         true},
        {collection + "  - {name: r, method: GET, url: u, useCookieJar: yes}\n", kCollection,
         false},
        {collection + "  - {name: r, method: GET, url: u, useCookieJar: 'true'}\n", kCollection,
         false},
        {overlay + "    examples: [{name: x, savedAt: 1, status: 65535, body: ''}]\n", kOverlays,
         true},
        {overlay + "    examples: [{name: x, savedAt: 1, status: 65536, body: ''}]\n", kOverlays,
         false},
        // nulls, empty values, defaults, patches
        {chain + "nodes:\nedges: ~\nsettings: null\n", kChain, true},
        {chain + "settings:\n", kChain, true},
        {chain + "settings: {}\n", kChain, true},
        {chain + "settings: ''\n", kChain, false},
        {overlay + "    headers: null\n    query: {a: b}\n    prerunChain: ~\n", kOverlays, true},
        {overlay + "    headers: NULL\n    body:\n", kOverlays, true},
        {"", kChain, false},
        {"---\n", kChain, false},
        {"formatVersion: 3\n", kChain, false},
        // enumerations
        {node + "    position: {x: 0, y: 0}\n    onError: continue\n", kChain, true},
        {node + "    position: {x: 0, y: 0}\n    onError: bogus\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    onError: !continue\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    onError: !bogus\n", kChain, false},
        {chain + "nodes: [{id: n, type: 'request', position: {x: 0, y: 0}}]\n", kChain, true},
        // repeated, unknown and odd keys
        {chain + "name: d\n", kChain, false},
        {chain + "extra: 1\n", kChain, false},
        {chain + "1: x\n", kChain, false},
        {chain + "? [a]\n: x\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    config: {a: '1', b: x, c: ''}\n", kChain, true},
        {node + "    position: {x: 0, y: 0}\n    config: {a: '1', a: '2'}\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    config: {a: '1', 'a': '2'}\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    config: {1: x}\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    config: {~: x}\n", kChain, false},
        {node + "    position: {x: 0, y: 0}\n    config: {a: 1}\n", kChain, false},
        {overlay + "  e:\n    baseSignature: t\n", kOverlays, false},
        // anchors, aliases, merge keys
        {"formatVersion: 3\nname: &n c\nedges: &e []\n", kChain, true},
        {"formatVersion: &v 3\nname: c\nnodes:\n  - {id: *v, type: request, position: {x: 0, y: "
         "0}}\n",
         kChain, false},
        {collection + "  - &r {name: a, method: GET, url: u}\n  - *r\n", kCollection, false},
        {collection + "  - {name: a, method: GET, url: &u u, headers: {h: *u}}\n", kCollection,
         false},
        {chain + "settings: &s {timeoutMs: 5}\n", kChain, true},
        {chain + "nodes:\n  - &n {id: a, type: request, position: {x: 0, y: 0}}\n  - <<: *n\n    "
                 "id: b\n",
         kChain, false},
        {chain + "<<: {edges: []}\n", kChain, false},
        // tags
        {"formatVersion: 3\nname: !!str c\n", kChain, false},
        {"formatVersion: 3\nname: !!str 5\n", kChain, false},
        {"formatVersion: !!int 3\nname: c\n", kChain, false},
        {"formatVersion: 3\nname: !local c\n", kChain, false},
        {"!chain\nformatVersion: 3\nname: c\n", kChain, false},
        {"!!map\nformatVersion: 3\nname: c\n", kChain, false},
        {chain + "settings: !s {timeoutMs: 5}\n", kChain, false},
        {chain + "settings: {timeoutMs: !!int '5'}\n", kChain, false},
        {chain + "settings: {timeoutMs: !!float 5}\n", kChain, false},
        // versions other than the current one, and unreadable ones
        {"formatVersion: 2\nname: c\n", kChain, true},
        {"formatVersion: 1\nname: c\nnodes: []\n", kChain, true},
        {"formatVersion: 4\nname: c\nfuture: 1\n", kChain, false},
        {"formatVersion: 4294967299\nname: c\n", kChain, false},
        {"formatVersion: '3'\nname: c\n", kChain, false},
        {"formatVersion: 03\nname: c\n", kChain, false},
        {"formatVersion: 3.0\nname: c\n", kChain, false},
        {"formatVersion: -3\nname: c\n", kChain, false},
        {"name: c\n", kChain, false},
        {"id: p\nname: P\nurl: u\n", kProvider, false},
        {"formatVersion: 2\nid: p\nname: P\nurl: u\n", kProvider, true},
        {"formatVersion: 1\nid: p\nname: P\nurl: u\n", kProvider, true},
        // documents cut short, followed, or in error past the record
        {chain + "---\nformatVersion: 3\n", kChain, false},
        {chain + "nodes: [\n", kChain, false},
        {chain + "edges: []\n  bad: indent\n", kChain, false},
        {chain + "edges: *missing\n", kChain, false},
        {chain + "...\n", kChain, true},
        {chain + "...\n---\n", kChain, false},
        {"", kChain, false},
        {"# a comment and no document\n", kChain, false},
    };
    for (const Case& c : cases) {
        const unsigned taken = all_load_alike(c.text, c.text);
        EXPECT_EQ((taken & c.kind) != 0, c.direct) << c.text;
    }
}

// Every YAML file of the project (test fixtures, end-to-end workspaces, the
// fuzz corpus, examples), and small random edits of the shorter ones.
TEST(DirectRead, RepositoryFilesAndTheirEditsReadAlike) {
    const auto files = testing::repository_yaml_files();
    ASSERT_GT(files.size(), 20u);
    std::size_t taken = 0;
    for (const auto& [name, text] : files)
        taken += all_load_alike(text, name) != 0 ? 1 : 0;
    // The workspace files are the common case the road is for.
    EXPECT_GT(taken * 3, files.size()) << taken << " of " << files.size();

    std::mt19937 rng(24);
    std::size_t edited_taken = 0;
    for (const auto& [name, text] : files) {
        if (text.size() > 4000) continue;
        for (int m = 0; m < 8; ++m)
            edited_taken += all_load_alike(testing::mutated(text, rng), name + " (edited)") != 0;
    }
    EXPECT_GT(edited_taken, 0u);
}

}  // namespace
}  // namespace quorvel::schema
