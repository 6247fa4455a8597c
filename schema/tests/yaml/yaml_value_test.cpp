/*
 * Tests YamlValue as a value type, then the trees that parse_value_tree builds from text. The
 * first tests take their nodes from one_of_each() and check copying, moving, assignment from a
 * node's own child, accessors of the wrong kind and equality. The tree tests parse generated
 * documents to check list capacities and the detection of repeated keys. Several tests pick
 * fixtures by position, so the order in one_of_each() is part of what they rely on.
 */
#include "quorvel/schema/yaml/yaml_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::schema {
namespace {

using Kind = YamlValue::Kind;

// One of every kind, each with a mark and, for non-text scalars, a source
// text; a long text so that copies really allocate.
std::vector<YamlValue> one_of_each() {
    // The source text is set apart from the value and need not be a spelling the parser would read
    // that way: a plain yes parses as a string, yet here it accompanies a boolean.
    auto with_source = [](YamlValue v, std::string s) {
        v.set_source_text(std::move(s));
        return v;
    };
    std::vector<YamlValue> items;
    items.push_back(YamlValue::text(std::string(100, 'i'), {1, 0, 1}));
    std::vector<YamlEntry> entries;
    entries.push_back({YamlValue::text("k"), YamlValue::boolean(true)});
    // Other tests index this list: 2 is the unsigned integer, 3 the negative one, 4 the float, 5
    // the text, 6 the sequence, 7 the mapping and 8 the nested tags. Add new nodes at the end.
    return {
        with_source(YamlValue::null({1, 2, 3}), "~"),
        with_source(YamlValue::boolean(true, {4, 5, 6}), "yes"),
        with_source(YamlValue::unsigned_integer(UINT64_MAX), "0xffffffffffffffff"),
        with_source(YamlValue::negative_integer(INT64_MIN), "-9223372036854775808"),
        with_source(YamlValue::floating(-1.5), "-1.50"),
        YamlValue::text(std::string(100, 't'), {7, 8, 9}),
        YamlValue::sequence(std::move(items), {10, 11, 12}),
        YamlValue::mapping(std::move(entries)),
        YamlValue::tagged("!outer", YamlValue::tagged("!inner", YamlValue::text("deep")),
                          {3, 3, 3}),
    };
}

// The parts of a node that equality does not look at must survive too.
void expect_same(const YamlValue& a, const YamlValue& b) {
    // Children are compared only through ==, which ignores marks and source texts; the two checks
    // below cover the top node alone.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.mark(), b.mark());
    EXPECT_EQ(a.str(), b.str());
}

TEST(YamlValue, CopiesAndMovesKeepEveryPartOfEveryKind) {
    const std::vector<YamlValue> originals = one_of_each();
    // Built separately from originals, so that a change leaking into an original through shared
    // storage shows up in the comparison that ends each round.
    std::vector<YamlValue> pristine = one_of_each();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const YamlValue& v = originals[i];
        SCOPED_TRACE(v.describe());
        YamlValue copy(v);
        expect_same(copy, v);
        YamlValue assigned = YamlValue::text("to be replaced");
        assigned = v;
        expect_same(assigned, v);
        YamlValue moved(std::move(copy));
        expect_same(moved, v);
        // Reading the moved-from node is intended: a move must leave its source a null with no
        // text, not merely some valid state.
        EXPECT_TRUE(copy.is(Kind::null));
        EXPECT_EQ(copy.str(), "");
        YamlValue move_assigned = YamlValue::sequence({YamlValue::text("old")});
        move_assigned = std::move(moved);
        expect_same(move_assigned, v);
        EXPECT_TRUE(moved.is(Kind::null));
        // A copy is deep: changing it leaves the original alone.
        assigned.untagged().str() += "!";
        // Writing to str() on a sequence or mapping has no effect, so both sides would still be
        // equal there. For the nested tags, untagged() passes both layers and the edit turns
        // "deep" into "deep!".
        if (!v.is(Kind::sequence) && !v.is(Kind::mapping)) {
            EXPECT_NE(assigned.untagged().str(), v.untagged().str());
        }
        expect_same(v, pristine[i]);
    }
    // The extreme values would not survive a detour through a double or the other signedness.
    EXPECT_EQ(originals[3].as_negative(), INT64_MIN);
    EXPECT_EQ(originals[2].as_unsigned(), UINT64_MAX);
    EXPECT_EQ(originals[4].as_float(), -1.5);
    EXPECT_EQ(originals[8].tagged_value().tagged_value().str(), "deep");
    EXPECT_EQ(originals[8].untagged().str(), "deep");
}

TEST(YamlValue, ChildPutInItsParentsPlace) {
    YamlValue seq = one_of_each()[6];
    // The source lives inside the storage this assignment releases, so its content must be taken
    // out before the old sequence is destroyed. The child's own mark, {1, 0, 1}, replaces the
    // parent's {10, 11, 12}.
    seq = std::move(seq.items()[0]);
    EXPECT_EQ(seq, YamlValue::text(std::string(100, 'i')));
    EXPECT_EQ(seq.mark(), (TextMark{1, 0, 1}));

    YamlValue tagged = one_of_each()[8];
    tagged = std::move(tagged.tagged_value());
    EXPECT_EQ(tagged.str(), "!inner");
    // The copying form has the same hazard: the copy must be complete before the old node, which
    // owns the source, goes away.
    tagged = tagged.tagged_value();  // by copy
    EXPECT_EQ(tagged, YamlValue::text("deep"));

    YamlValue map = one_of_each()[7];
    map = map.entries()[0].value;
    EXPECT_EQ(map, YamlValue::boolean(true));

    YamlValue self = one_of_each()[5];
    YamlValue& same = self;
    // Both names are one object. A move normally empties its source, so self-assignment needs care
    // to keep the 100 characters.
    self = same;
    self = std::move(same);
    EXPECT_EQ(self, YamlValue::text(std::string(100, 't')));
}

// Every accessor answers on every kind; asking a node for another kind's
// part gives that part's empty value.
TEST(YamlValue, AccessorsOfAnotherKindGiveEmptyValues) {
    for (const YamlValue& v : one_of_each()) {
        SCOPED_TRACE(v.describe());
        if (!v.is(Kind::boolean)) {
            EXPECT_FALSE(v.as_bool());
        }
        // No numeric conversion takes place between kinds: the negative integer and the float also
        // answer 0 here.
        if (!v.is(Kind::unsigned_integer)) {
            EXPECT_EQ(v.as_unsigned(), 0u);
        }
        if (!v.is(Kind::negative_integer)) {
            EXPECT_EQ(v.as_negative(), 0);
        }
        if (!v.is(Kind::floating)) {
            EXPECT_EQ(v.as_float(), 0.0);
        }
        if (!v.is(Kind::sequence)) {
            EXPECT_TRUE(v.items().empty());
        }
        if (!v.is(Kind::mapping)) {
            EXPECT_TRUE(v.entries().empty());
            EXPECT_EQ(v.find("k"), nullptr);
        }
        if (v.is(Kind::sequence) || v.is(Kind::mapping)) {
            EXPECT_EQ(v.str(), "");
        }
    }
    // The writable forms on another kind do not change the node.
    YamlValue n = YamlValue::null();
    // The push lands in a list that is not part of the node, and the next call must again give an
    // empty one, with nothing left over from this write.
    n.items().push_back(YamlValue::text("lost"));
    n.entries().push_back({YamlValue::text("k"), YamlValue::null()});
    EXPECT_TRUE(n.items().empty());
    EXPECT_TRUE(n.entries().empty());
    YamlValue s = YamlValue::sequence({});
    s.str() = "lost";
    s.set_source_text("lost");
    EXPECT_EQ(s.str(), "");
    EXPECT_EQ(s, YamlValue::sequence({}));
}

TEST(YamlValue, EqualityLooksAtKindAndContentOnly) {
    YamlValue one = YamlValue::unsigned_integer(1, {5, 5, 5});
    one.set_source_text("0x1");
    EXPECT_EQ(one, YamlValue::unsigned_integer(1));
    // The number is 1 on both sides, so only the kind tells them apart.
    EXPECT_NE(YamlValue::unsigned_integer(1), YamlValue::negative_integer(1));
    EXPECT_NE(YamlValue::boolean(false), YamlValue::null());
    // Unlike == on doubles, NaN equals NaN here, so a tree holding one can equal its copy.
    EXPECT_EQ(YamlValue::floating(NAN), YamlValue::floating(NAN));
    EXPECT_NE(YamlValue::tagged("!a", YamlValue::null()),
              YamlValue::tagged("!b", YamlValue::null()));
    EXPECT_NE(YamlValue::tagged("!a", YamlValue::null()),
              YamlValue::tagged("!a", YamlValue::boolean(false)));
    // Both nodes give "a" from str(); the kind must be compared as well.
    EXPECT_NE(YamlValue::text("a"), YamlValue::tagged("a", YamlValue::null()));
}

TEST(YamlValueTree, ListsAreSizedToTheirNodes) {
    std::string text = "list:\n";
    for (int i = 0; i < 100; ++i)
        text += "  - {id: " + std::to_string(i) + ", a: [1, 2, 3]}\n";
    auto tree = parse_value_tree(text);
    ASSERT_TRUE(tree) << tree.error().display();
    const auto& list = tree->entries()[0].value.items();
    ASSERT_EQ(list.size(), 100u);
    // Exact capacity shows that the list was reserved for its node count; growth by doubling from
    // one would have ended at 128.
    EXPECT_EQ(list.capacity(), 100u);
    for (const YamlValue& item : list) {
        EXPECT_EQ(item.entries().capacity(), 2u);
        EXPECT_EQ(item.find("a")->items().capacity(), 3u);
    }
    // Aliases count as one node each; a collection cut short is still read
    // up to the error.
    auto aliased = parse_value_tree("a: &x [1, 2]\nb: [*x, *x, 3]\n");
    ASSERT_TRUE(aliased);
    // Two aliases and the 3 make three nodes; the two items behind each alias are not counted.
    EXPECT_EQ(aliased->find("b")->items().capacity(), 3u);
    EXPECT_EQ(aliased->find("b")->items()[1], *aliased->find("a"));
    EXPECT_FALSE(parse_value_tree("a: [1, 2\n"));
}

// A repeated key is found wherever the two copies sit, in a small mapping
// and in one past the size where the check changes its method; keys that
// only look alike are not repeats.
TEST(YamlValueTree, RepeatedKeysAreFoundInMappingsOfEverySize) {
    // Writes one key per line, where line `repeat` reuses the number `first`: (3, 0, 2) gives k0,
    // k1, k0. A repeat of -1 matches no line, so all keys differ.
    auto mapping_of = [](int size, int first, int repeat) {
        std::string text;
        for (int i = 0; i < size; ++i)
            text += "k" + std::to_string(i == repeat ? first : i) + ": " + std::to_string(i) + "\n";
        return text;
    };
    struct Case {
        int size, first, repeat;
    };
    // The repeat is the last key in most cases; {17, 15, 16} puts the copies side by side, and
    // {40, 3, 35} has four more keys after the repeat.
    for (const Case c : {Case{3, 0, 2}, Case{16, 0, 15}, Case{17, 0, 16}, Case{17, 15, 16},
                         Case{40, 3, 35}, Case{40, 20, 39}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.size << " keys, " << c.repeat << " repeats " << c.first);
        auto tree = parse_value_tree(mapping_of(c.size, c.first, c.repeat));
        ASSERT_FALSE(tree);
        // The closing quote is part of the search, so k3 cannot be satisfied by a message about
        // k35.
        EXPECT_NE(tree.error().display().find("duplicate entry with key \"k" +
                                              std::to_string(c.first) + "\""),
                  std::string::npos)
            << tree.error().display();
    }
    for (int size : {3, 16, 17, 40}) {
        // Even the smallest mapping has a k1, so the added keys differ from it only by a trailing
        // space, by case, or by being the integer 1.
        auto tree = parse_value_tree(mapping_of(size, -1, -1) + "\"k1 \": x\nK1: y\n1: z\n");
        ASSERT_TRUE(tree) << tree.error().display();
        EXPECT_EQ(tree->entries().size(), static_cast<std::size_t>(size) + 3);
    }
}

}  // namespace
}  // namespace quorvel::schema
