// The reading rules shared by every record, shown on small records through
// both roads: the value tree (versioned loaders) and the text reader.
#include <gtest/gtest.h>

#include "quorvel/schema/yaml/record_reader.hpp"
#include "records/record_test_support.hpp"
#include "test_records.hpp"

namespace quorvel::schema {
namespace {

using testing::Override;
using testing::Pair;
using testing::Sample;

using record_tests::via_text;
using record_tests::via_tree;

// One input with the outcome expected from each road. Either outcome is "ok" or the full displayed
// error text, so a row pins the wording, the path and the position together. The roads need
// separate strings because an error found while reading a record out of a finished tree shows no
// path or position, while the text reader adds both where it has them.
struct ReadingRow {
    std::string text;
    std::string tree;  // result through the value tree
    std::string read;  // result through the text reader
};

// Runs each input through both roads as record type R. The rows compare outcomes alone; the values
// read are checked separately by the tests that pass a record to the helpers.
template <class R>
void check_rows(const std::vector<ReadingRow>& rows) {
    for (const ReadingRow& r : rows) {
        // EXPECT rather than ASSERT, so one failing row doesn't hide the rows after it, and the
        // input is printed because the loop gives no other clue to which row failed.
        EXPECT_EQ(via_tree<R>(r.text), r.tree) << "tree road, input:\n" << r.text;
        EXPECT_EQ(via_text<R>(r.text), r.read) << "text road, input:\n" << r.text;
    }
}

// The baseline for required keys: any order is accepted, names are case-sensitive, a missing key
// is reported in the order the fields are declared, and a tag on the mapping doesn't stop the
// record from being read. An empty text counts as a record with no keys.
TEST(RecordReading, WorkedExampleOfAThreeKeyRecord) {
    const std::string keys = "expected one of `upstream`, `from`, `to`";
    // A missing key has no text of its own, so the text road points at where the record begins.
    // Here that is the very start of the text, a position that is not displayed, which makes both
    // columns equal. An unknown key is located at the key itself: `{upstream: users, from: /old,
    // to: /new, ` is 40 characters, so `note` stands at column 41. In the row with `[a]` the bad
    // value comes before both the unknown `note` and the check for the missing `to`, so it is the
    // error reported.
    check_rows<Override>({
        {"{upstream: users, from: /old, to: /new}", "ok", "ok"},
        {"{to: /new, from: /old, upstream: users}", "ok", "ok"},
        {"{upstream: users, from: /old}", "missing field `to`", "missing field `to`"},
        {"{}", "missing field `upstream`", "missing field `upstream`"},
        {"", "missing field `upstream`", "missing field `upstream`"},
        {"{upstream: users, from: /old, to: /new, note: x}", "unknown field `note`, " + keys,
         "unknown field `note`, " + keys + " at line 1 column 41"},
        {"{Upstream: users, from: /old, to: /new}", "unknown field `Upstream`, " + keys,
         "unknown field `Upstream`, " + keys + " at line 1 column 2"},
        {"{upstream: '8080', from: /old, to: /new}", "ok", "ok"},
        {"{upstream: [a], from: x, note: y}", "invalid type: sequence, expected a string",
         "upstream: invalid type: sequence, expected a string at line 1 column 12"},
        {"[users, /old, /new]", "invalid type: sequence, expected struct RouteOverride",
         "invalid type: sequence, expected struct RouteOverride"},
        {"!gateway {upstream: users, from: /old, to: /new}", "ok", "ok"},
    });
    // The rows above would still pass if values landed in the wrong fields. Reading the keys in
    // reverse order and comparing the whole record shows that each value is placed by its key and
    // not by its position.
    Override o;
    EXPECT_EQ(via_text<Override>("{to: /new, from: /old, upstream: users}", &o), "ok");
    EXPECT_EQ(o, (Override{"users", "/old", "/new"}));
}

// Where the two roads differ on purpose: the value tree types scalars and
// decides what a versioned file may hold; the text reader takes any scalar
// as text and only locates problems.
TEST(RecordReading, PinnedDifferencesBetweenTreeAndText) {
    // The keys stand in the order of the field list in the traits of Sample, since the message is
    // built in that order. Adding, renaming or moving a field there means changing this string
    // too.
    const std::string sample_keys =
        "expected one of `name`, `method`, `protocol`, `version`, `headers`, `overrides`, `tests`, "
        "`flag`, `port`, `size`, `ratio`, `nested`, `note`";
    // The tree is built in full before a record is read from it, so `upstream` repeated under `x`
    // fails before anyone asks whether `x` is a known key; the text road meets `x` first and stops
    // there. In the last row the tag makes `!x upstream` a different key to the tree, so building
    // succeeds and the repeat is caught only when the record is read, which is why the message
    // says "field" and not "entry".
    check_rows<Override>({
        {"{upstream: 8080, from: /old, to: /new}",
         "invalid type: integer `8080`, expected a string", "ok"},
        {"{upstream: users, from: ~, to: /new}", "invalid type: unit value, expected a string",
         "ok"},
        {"{upstream: true, from: a, to: b}", "invalid type: boolean `true`, expected a string",
         "ok"},
        {"~", "missing field `upstream`",
         "invalid type: unit value, expected struct RouteOverride"},
        {"{1: users}", "invalid type: integer `1`, expected field identifier",
         "unknown field `1`, expected one of `upstream`, `from`, `to` at line 1 column 2"},
        {"upstream: a\nfrom: b\nto: c\nto: d\n", "duplicate entry with key \"to\"",
         "duplicate field `to`"},
        {"x:\n  upstream: a\n  upstream: b\n",
         "x: duplicate entry with key \"upstream\" at line 2 column 3",
         "unknown field `x`, expected one of `upstream`, `from`, `to`"},
        {"{upstream: a, !x upstream: b, from: c, to: d}", "duplicate field `upstream`",
         "duplicate field `upstream`"},
    });
    // For a defaulted map or list the text road tells a written `~` from nothing at all: `headers:
    // ~` is refused, while a bare `headers:` gives an empty map. The tree turns both into null and
    // accepts them. Repeated keys differ as well: inside `headers`, which is plain data, the text
    // road allows them, but a repeated record key such as `name` fails on both roads.
    check_rows<Sample>({
        {"name: n\nmethod: GET\nheaders: ~\noverrides: ~\n", "ok",
         "headers: invalid type: unit value, expected a map at line 3 column 10"},
        {"name: n\nmethod: GET\noverrides: ~\n", "ok",
         "overrides: invalid type: unit value, expected a sequence at line 3 column 12"},
        {"name: n\nmethod: GET\nheaders:\noverrides:\n", "ok", "ok"},
        {"name: n\nmethod: GET\nheaders: {a: 1}\n", "invalid type: integer `1`, expected a string",
         "ok"},
        {"name: n\nmethod: GET\nheaders: {a: x, a: y}\n",
         "headers: duplicate entry with key \"a\" at line 3 column 10", "ok"},
        {"name: n\nmethod: GET\nname: m\n", "duplicate entry with key \"name\"",
         "duplicate field `name`"},
        {"name: n\nmethod: GET\nNote: x\n", "unknown field `Note`, " + sample_keys,
         "unknown field `Note`, " + sample_keys + " at line 3 column 1"},
        {"name: 5\nmethod: GET\n", "invalid type: integer `5`, expected a string", "ok"},
        {"name:\nmethod: GET\n", "invalid type: unit value, expected a string", "ok"},
    });

    Sample s;
    // The input order b, a, b checks two things at once: the second `b` replaces "one" with
    // "three", and the entries compare equal to a map listed in key order.
    ASSERT_EQ(via_text<Sample>("name: n\nmethod: GET\nheaders: {b: one, a: two, b: three}\n", &s),
              "ok");
    EXPECT_EQ(s.headers, (TextMap{{"a", "two"}, {"b", "three"}})) << "later value wins, byte order";
    // The record still holds "n" from the read before, so the empty string checked next has to
    // come from this text. A bare `name:` is therefore a present but empty string to the text
    // reader, not a missing field.
    ASSERT_EQ(via_text<Sample>("name:\nmethod: GET\n", &s), "ok");
    EXPECT_EQ(s.name, "");
}

TEST(RecordReading, PresenceNoneDiffersFromEmptyList) {
    // Both helpers have the same signature, so the braced list holds two function pointers and one
    // body covers both roads.
    for (auto read : {via_tree<Sample>, via_text<Sample>}) {
        Sample a, b, c;
        ASSERT_EQ(read("name: n\nmethod: GET\ntests:\n", &a), "ok");
        ASSERT_EQ(read("name: n\nmethod: GET\ntests: []\n", &b), "ok");
        ASSERT_EQ(read("name: n\nmethod: GET\n", &c), "ok");
        // A key with no value reads like an absent key, but `[]` gives a present, empty list. Code
        // that merges or rewrites records can depend on this difference, so the two must not be
        // folded into one.
        EXPECT_FALSE(a.tests.has_value());
        ASSERT_TRUE(b.tests.has_value());
        EXPECT_TRUE(b.tests->empty());
        EXPECT_FALSE(c.tests.has_value());
        EXPECT_EQ(c.protocol, Protocol::http) << "defaulted when absent";
    }
}

TEST(RecordReading, NumbersAndBooleans) {
    auto sample = [](std::string line) { return "name: n\nmethod: GET\n" + line + "\n"; };
    // An integer outside the range of the field is an "invalid value", while a scalar of another
    // kind is an "invalid type": 65536 is one past the largest u16, but 1.0 is not an integer at
    // all. A leading zero makes `010` a string, neither octal 8 nor decimal 10. The integer
    // 18446744073709551616 is 2^64, one more than u64 can hold; the tree already refuses it while
    // being built, hence the position in its error. A tag such as `!t` keeps `~` from counting as
    // an absent optional, so the value goes on to the reader of the field's own type.
    check_rows<Sample>({
        {sample("port: 65535"), "ok", "ok"},
        {sample("port: 65536"), "invalid value: integer `65536`, expected u16",
         "port: invalid value: integer `65536`, expected u16 at line 3 column 7"},
        {sample("port: -1"), "invalid value: integer `-1`, expected u16",
         "port: invalid value: integer `-1`, expected u16 at line 3 column 7"},
        {sample("port: 1.0"), "invalid type: floating point `1.0`, expected u16",
         "port: invalid type: floating point `1.0`, expected u16 at line 3 column 7"},
        {sample("port: '80'"), "invalid type: string \"80\", expected u16",
         "port: invalid type: string \"80\", expected u16 at line 3 column 7"},
        {sample("size: 0x10"), "ok", "ok"},
        {sample("size: +7"), "ok", "ok"},
        {sample("size: 010"), "invalid type: string \"010\", expected u64",
         "size: invalid type: string \"010\", expected u64 at line 3 column 7"},
        {sample("size: 18446744073709551616"),
         "size: invalid type: integer `18446744073709551616` as u128, expected any YAML value at "
         "line "
         "3 column 7",
         "size: invalid value: integer `18446744073709551616` as u128, expected u64 at line 3 "
         "column 7"},
        {sample("ratio: 3"), "ok", "ok"},
        {sample("ratio: 012"), "invalid type: string \"012\", expected f64", "ok"},
        {sample("ratio: .nan"), "ok", "ok"},
        {sample("ratio: x"), "invalid type: string \"x\", expected f64",
         "ratio: invalid type: string \"x\", expected f64 at line 3 column 8"},
        {sample("flag: True"), "ok", "ok"},
        {sample("flag: yes"), "invalid type: string \"yes\", expected a boolean",
         "flag: invalid type: string \"yes\", expected a boolean at line 3 column 7"},
        {sample("flag: \"true\""), "invalid type: string \"true\", expected a boolean",
         "flag: invalid type: string \"true\", expected a boolean at line 3 column 7"},
        {sample("flag:"), "ok", "ok"},
        {sample("flag: !t ~"), "invalid type: unit value, expected a boolean",
         "flag: invalid type: unit value, expected a boolean at line 3 column 7"},
        {sample("flag: !!bool yes"),
         "flag: invalid value: string \"yes\", expected a boolean at line 3 column 7",
         "flag: invalid value: string \"yes\", expected a boolean at line 3 column 7"},
        {sample("note: !t ~"), "invalid type: unit value, expected a string", "ok"},
        {sample("note: !!null x"),
         "note: invalid value: string \"x\", expected null at line 3 column 7",
         "invalid value: string \"x\", expected null"},
    });
    // Checks the converted values, which "ok" alone doesn't show: 0x10 is read as hexadecimal 16,
    // and the integer 3 is accepted for a floating point field.
    Sample s;
    ASSERT_EQ(via_text<Sample>("name: n\nmethod: GET\nsize: 0x10\nratio: 3\n", &s), "ok");
    EXPECT_EQ(s.size, 16u);
    EXPECT_EQ(s.ratio, 3.0);
    ASSERT_EQ(via_tree<Sample>("name: n\nmethod: GET\nratio: 3\n", &s), "ok");
    EXPECT_EQ(s.ratio, 3.0);
}

// An enumeration value may be written as a plain name or as a tag such as `!grpc`. With a tag the
// content has to be null or left out, because these variants carry no data.
TEST(RecordReading, EnumerationValues) {
    const std::string methods =
        "expected one of `GET`, `HEAD`, `POST`, `PUT`, `PATCH`, `DELETE`, `OPTIONS`";
    const std::string protocols =
        "expected one of `http`, `grpc`, `graphql`, `websocket`, `langgraph`, `mcp`";
    // The tree road uses this wording when the value is neither a string nor tagged, since it has
    // typed the scalar before looking for a variant. The text road takes the same scalar as a name
    // and answers with the list of variants instead.
    const std::string tagged = "expected a variant name or a tagged enum value";
    auto with = [](std::string line) { return "name: n\nmethod: GET\n" + line + "\n"; };
    // Names are matched exactly: `get` and ` GET` with its leading space are both unknown. A value
    // left out is located right after the colon, so `method:` reports column 8, while a written
    // value reports column 9. For the optional `version`, null in an accepted spelling means
    // absent; `NULL` is one, but `nULL` and the quoted 'null' are ordinary text and get looked up
    // as variants.
    check_rows<Sample>({
        {"name: n\nmethod: get\n", "unknown variant `get`, " + methods,
         "method: unknown variant `get`, " + methods + " at line 2 column 9"},
        {"name: n\nmethod: \" GET\"\n", "unknown variant ` GET`, " + methods,
         "method: unknown variant ` GET`, " + methods + " at line 2 column 9"},
        {"name: n\nmethod: 'GET'\n", "ok", "ok"},
        {"name: n\nmethod: !!str GET\n", "ok", "ok"},
        {"name: n\nmethod: ~\n", "invalid type: unit value, " + tagged,
         "method: unknown variant `~`, " + methods + " at line 2 column 9"},
        {"name: n\nmethod:\n", "invalid type: unit value, " + tagged,
         "method: unknown variant ``, " + methods + " at line 2 column 8"},
        {"name: n\nmethod: true\n", "invalid type: boolean `true`, " + tagged,
         "method: unknown variant `true`, " + methods + " at line 2 column 9"},
        {"name: n\nmethod: &m POST\nnote: x\n", "ok", "ok"},
        {with("protocol: !grpc"), "ok", "ok"},
        {with("protocol: !grpc ~"), "ok", "ok"},
        {with("protocol: !grpc x"), "invalid value: string \"x\", expected null",
         "protocol: invalid value: string \"x\", expected null at line 3 column 11"},
        {with("protocol: !grcp"), "unknown variant `grcp`, " + protocols,
         "unknown variant `grcp`, " + protocols},
        {with("protocol: {grpc: ~}"), "invalid type: map, " + tagged,
         "protocol: invalid type: map, expected a YAML tag starting with '!' at line 3 column 11"},
        {with("protocol: !grpc {}"), "invalid type: map, expected unit",
         "protocol: invalid type: map, expected unit at line 3 column 11"},
        {with("protocol: [a]"), "invalid type: sequence, " + tagged,
         "protocol: invalid type: sequence, expected a YAML tag starting with '!' at line 3 column "
         "11"},
        {with("protocol: 1"), "invalid type: integer `1`, " + tagged,
         "protocol: unknown variant `1`, " + protocols + " at line 3 column 11"},
        {with("protocol:"), "invalid type: unit value, " + tagged,
         "protocol: unknown variant ``, " + protocols + " at line 3 column 10"},
        {with("version: ~"), "ok", "ok"},
        {with("version: NULL"), "ok", "ok"},
        {with("version: nULL"), "unknown variant `nULL`, expected one of `auto`, `http1`, `http2`",
         "version: unknown variant `nULL`, expected one of `auto`, `http1`, `http2` at line 3 "
         "column 10"},
        {with("version: 'null'"),
         "unknown variant `null`, expected one of `auto`, `http1`, `http2`",
         "version: unknown variant `null`, expected one of `auto`, `http1`, `http2` at line 3 "
         "column 10"},
        {with("version: !!null ~"), "ok", "ok"},
        {with("version: !http2"), "ok", "ok"},
        {with("version: !http2 fast"), "invalid value: string \"fast\", expected null",
         "version: invalid value: string \"fast\", expected null at line 3 column 10"},
    });
    // A tag naming no variant is reported where the record holding the key
    // begins, as a missing key would be.
    EXPECT_EQ(via_text<Sample>("name: n\nmethod: GET\nnested:\n  name: x\nversion: !http3\n"),
              "unknown variant `http3`, expected one of `auto`, `http1`, `http2`");
    // An explicit `!!null` needs a written null behind it. The empty text here is refused,
    // although `!!null ~` is accepted in the rows above.
    EXPECT_EQ(via_text<Sample>("name: n\nmethod: GET\nversion: !!null\n"),
              "invalid value: string \"\", expected null");

    // The rows check only that reading succeeds, and a record left at its defaults of GET and http
    // would pass them too. These values differ from the defaults, so they show that an anchored
    // name and both tags are really stored.
    Sample s;
    ASSERT_EQ(via_text<Sample>("name: n\nmethod: &m POST\nprotocol: !mcp\nversion: !http2\n", &s),
              "ok");
    EXPECT_EQ(s.method, HttpMethod::POST);
    EXPECT_EQ(s.protocol, Protocol::mcp);
    EXPECT_EQ(s.version, HttpVersion::http2);
}

// Runs on the text road alone, where the path grows from record keys, list indexes and map keys,
// and the position comes from the event at fault.
TEST(RecordReading, LocatedErrorsNameThePathLineAndColumn) {
    const std::string override_keys = "expected one of `upstream`, `from`, `to`";
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"name: n\nmethod: GET\noverrides:\n  - upstream: a\n    from: b\n    too: c\n",
         "overrides[0]: unknown field `too`, " + override_keys + " at line 6 column 5"},
        {"name: n\nmethod: GET\noverrides:\n  - {upstream: a, from: b, to: c}\n  - {upstream: a}\n",
         "overrides[1]: missing field `from` at line 5 column 5"},
        {"name: n\nmethod: GET\nnested:\n  name: x\n  name: y\n",
         "nested: duplicate field `name` at line 4 column 3"},
        {"name: n\nmethod: GET\ntests:\n  - name: a\n    path: [x]\n",
         "tests[0].path: invalid type: sequence, expected a string at line 5 column 11"},
        // Through an alias: the path of the alias's place, the anchored text's position.
        {"name: n\nmethod: GET\noverrides:\n  - &o {upstream: a, from: b, to: c}\nnested: *o\n",
         "nested: unknown field `upstream`, expected `name` or `path` at line 4 column 9"},
        // Under a key given by an alias the key has no text of its own: "?".
        {"name: &k nested\nmethod: GET\n*k : {name: x, path: [y]}\n",
         "?.path: invalid type: sequence, expected a string at line 3 column 22"},
        {"name: &h x\nmethod: GET\nheaders: {*h : [1]}\n",
         "headers.?: invalid type: sequence, expected a string at line 3 column 16"},
        {"name: n\nmethod: GET\nnested: *missing\n", "unknown anchor at line 3 column 9"},
        {"name: n\nmethod: *later\nnote: &later x\n", "unknown anchor at line 2 column 9"},
        // A reader's error wins over a syntax error further on.
        {"name: n\nmethod: get\nnote: [\n",
         "method: unknown variant `get`, expected one of `GET`, `HEAD`, `POST`, `PUT`, `PATCH`, "
         "`DELETE`, `OPTIONS` at line 2 column 9"},
        // The key `note` and the sequence are read before the parser stopped.
        {"name: n\nmethod: GET\nnote: [\n",
         "note: invalid type: sequence, expected a string at line 3 column 7"},
        {"name: n\nmethod: GET\nnote: 'x\n",
         "found unexpected end of stream at line 4 column 1, while scanning a quoted scalar at "
         "line 3 column 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(via_text<Sample>(c.text), c.shown) << c.text;
}

// Covers what lies outside the record itself: empty texts, further documents and syntax errors.
TEST(RecordReading, WholeTextRules) {
    EXPECT_EQ(via_text<Sample>(""), "missing field `name`");
    EXPECT_EQ(via_text<Sample>("# only a comment\n"), "missing field `name` at line 2 column 1");
    EXPECT_EQ(via_text<Sample>("~"), "invalid type: unit value, expected struct Sample");
    // A trailing `---` opens a second document even with nothing in it, while `...` two checks
    // below only closes the first.
    EXPECT_EQ(via_text<Sample>("name: n\nmethod: GET\n---\n"),
              "deserializing from YAML containing more than one document is not supported");
    EXPECT_EQ(via_text<Sample>("name: n\nmethod: GET\n...\n"), "ok");
    // The first document is already incomplete, and that error is reported before the second
    // document is.
    EXPECT_EQ(via_text<Sample>("name: n\n---\nname: m\n"), "missing field `method`");
    EXPECT_EQ(via_tree<Sample>("name: n\nmethod: GET\n---\n"),
              "deserializing from YAML containing more than one document is not supported");
    EXPECT_EQ(via_text<Sample>("name: b: c\n"),
              "mapping values are not allowed in this context at line 1 column 8");
}

// A record that nests itself, to reach the depth budget.
struct Nest {
    // A vector of the type being defined is allowed as a member because the type is complete by
    // the time the vector is used.
    std::vector<Nest> items;
    std::optional<std::string> name;
    friend bool operator==(const Nest&, const Nest&) = default;
};

}  // namespace

// The specialization has to stand in a namespace that encloses RecordTraits, so the unnamed
// namespace is closed before it and opened again after it. It must also come before the first read
// of a Nest.
template <>
struct RecordTraits<Nest> {
    static constexpr std::string_view name = "Nest";
    // Neither field is required, so `{}` is a valid Nest and the innermost level can be left
    // empty. A depth test then fails for its depth and not for a missing key.
    static constexpr auto fields =
        std::tuple{defaulted("items", &Nest::items), optional("name", &Nest::name)};
};

namespace {

// `levels` nested collections, alternately a Nest mapping and its list;
// `column` receives the column (from 1) where the innermost one begins.
std::string nested(std::size_t levels, std::size_t* column = nullptr) {
    std::string open, close;
    // For three levels the pieces are `{items: `, `[` and `{`, with the closers collected in
    // reverse, giving `{items: [{}]}`. The last level is opened without a key because nothing
    // follows inside it.
    for (std::size_t i = 0; i < levels; ++i) {
        // Overwritten on each pass before the bracket is added, so the last value kept is the
        // start of the innermost level. In the three-level example that is 9 characters plus 1,
        // column 10. With zero levels it is left untouched.
        if (column) *column = open.size() + 1;
        bool last = i + 1 == levels;
        if (i % 2 == 0) {
            open += last ? "{" : "{items: ";
            close = "}" + close;
        } else {
            open += "[";
            close = "]" + close;
        }
    }
    return open + close;
}

// The limit is inclusive: 128 open collections are read and the 129th is refused, on both roads
// and at the same place.
TEST(ReadingLimits, DepthBudgetOf128Levels) {
    EXPECT_EQ(via_text<Nest>(nested(128)), "ok");
    EXPECT_EQ(via_tree<Nest>(nested(128)), "ok");
    std::size_t column = 0;
    // The first 128 levels are 64 pairs of `{items: [`, nine characters each, so the level too
    // many begins at column 577.
    std::string too_deep = nested(129, &column);
    const std::string error = "recursion limit exceeded at line 1 column " + std::to_string(column);
    EXPECT_EQ(via_text<Nest>(too_deep), error);
    EXPECT_EQ(via_tree<Nest>(too_deep), error);
    // Hostile depth stops early instead of building a huge event list.
    std::string deep(1'000'000, '[');
    // A million opening brackets must leave fewer than 200 events, which shows that the limit acts
    // during parsing and not afterwards. The 129th bracket is the one reported next.
    auto doc = parse_document(deep);
    EXPECT_LT(doc.events.size(), 200u);
    EXPECT_EQ(via_tree<Nest>(deep), "recursion limit exceeded at line 1 column 129");
}

TEST(ReadingLimits, AliasAmplificationIsRefused) {
    // Nested amplification: ten levels of ten aliases each.
    std::string bomb = "items:\n  - &a0 {name: x}\n";
    // Each level lists the one before it ten times, so `a9` alone stands for 10^9 copies of the
    // small record in `a0`, from only 90 aliases. The refusal has to come during expansion, before
    // memory is filled.
    for (int level = 1; level <= 9; ++level) {
        bomb += "  - &a" + std::to_string(level) + " {items: [";
        for (int i = 0; i < 10; ++i)
            bomb += (i ? ", *a" : "*a") + std::to_string(level - 1);
        bomb += "]}\n";
    }
    EXPECT_EQ(via_text<Nest>(bomb), "repetition limit exceeded");
    EXPECT_EQ(via_tree<Nest>(bomb), "repetition limit exceeded");

    // Flat amplification: few jumps, each replaying a large node.
    std::string flat = "items:\n  - &big {items: [";
    // One list of 2000 records repeated by 2000 aliases would build 4,000,000 more records. No
    // alias lies inside another, so neither nesting depth nor a small count of jumps would reveal
    // this; the size of what is replayed has to count.
    for (int i = 0; i < 2000; ++i)
        flat += i ? ", {name: x}" : "{name: x}";
    flat += "]}\n";
    for (int i = 0; i < 2000; ++i)
        flat += "  - *big\n";
    EXPECT_EQ(via_text<Nest>(flat), "repetition limit exceeded");
    EXPECT_EQ(via_tree<Nest>(flat), "repetition limit exceeded");

    // Ordinary reuse stays well inside the budget.
    Nest n;
    EXPECT_EQ(via_text<Nest>("items:\n  - &a {name: x}\n  - *a\n  - *a\n", &n), "ok");
    // ASSERT, because the next line indexes the third item.
    ASSERT_EQ(n.items.size(), 3u);
    EXPECT_EQ(n.items[2].name, "x");
}

TEST(ReadingLimits, ExpansionIsBoundedByWhatItBuilds) {
    // 100,000 aliases to a node of 31 events: within a hundred replayed
    // events for each event of the text, yet 3.1 million nodes built from a
    // text of 100,000 events.
    std::string wide = "items:\n  - &r {name: x, items: [";
    for (int i = 0; i < 7; ++i)
        wide += i ? ", {name: y}" : "{name: y}";
    wide += "]}\n";
    for (int i = 0; i < 100'000; ++i)
        wide += "  - *r\n";
    EXPECT_EQ(via_text<Nest>(wide), "repetition limit exceeded");
    EXPECT_EQ(via_tree<Nest>(wide), "repetition limit exceeded");

    // Few events, many bytes: one 64 KiB text repeated 300 times.
    std::string heavy = "items:\n  - {name: &t " + std::string(64 * 1024, 'z') + "}\n";
    // Each entry has only a few events, but the 300 copies of 65,536 bytes come to 19,660,800
    // bytes. A budget that counted events alone would let this through, so text size counts as
    // well.
    for (int i = 0; i < 300; ++i)
        heavy += "  - {name: *t}\n";
    EXPECT_EQ(via_text<Nest>(heavy), "repetition limit exceeded");
    EXPECT_EQ(via_tree<Nest>(heavy), "repetition limit exceeded");

    // Heavy but ordinary reuse: every one of 20,000 entries shares one list.
    std::string shared = "items:\n  - {name: first, items: &s [{name: a}, {name: b}, {name: c}]}\n";
    // Each entry is six events in the text and replays the 14 events of the shared list, 280,000
    // replayed against about 120,000 written. Tightening the budget must leave this kind of reuse
    // working.
    for (int i = 0; i < 20'000; ++i)
        shared += "  - {name: n" + std::to_string(i) + ", items: *s}\n";
    Nest n;
    EXPECT_EQ(via_tree<Nest>(shared, &n), "ok");
    // The first entry, which defines the anchor, plus the 20,000 that reuse it.
    ASSERT_EQ(n.items.size(), 20'001u);
    EXPECT_EQ(n.items.back().items.at(2).name, "c");
    EXPECT_EQ(via_text<Nest>(shared), "ok");
}

// The list contains an alias to itself, so following it never reaches an end. Each turn also goes
// deeper, and the depth limit is what stops it. The message is cut to its first 24 characters, the
// length of the wording, so the position that may follow isn't pinned.
TEST(ReadingLimits, AliasInsideItsOwnAnchorEnds) {
    EXPECT_EQ(via_text<Nest>("items: &a [{items: *a}]\n").substr(0, 24),
              "recursion limit exceeded");
    EXPECT_EQ(via_tree<Nest>("items: &a [{items: *a}]\n").substr(0, 24),
              "recursion limit exceeded");
}

}  // namespace
}  // namespace quorvel::schema
