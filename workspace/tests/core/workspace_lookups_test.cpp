/*
 * Loads a small workspace from real files and checks how text given by a user is turned into a
 * collection, request, environment, chain or provider. The fixture writes the files and loads them
 * anew for each test, so no test sees another's state. Plain lookups answer a miss with nullptr,
 * while request() and base_environment() return an error whose text is compared in full. Those
 * texts list what the fixture declares, so a change to its files usually means a change to the
 * expected strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "quorvel/testing/temp_folder.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::workspace {
namespace {

using testing::TempFolder;

// Two collections with environments, two API providers and a chain, as files.
class Lookups : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two requests share the name List but differ in method and url, which lets a test see
        // which one a lookup picks.
        tmp_.write("orders.yaml",
                   "formatVersion: 2\nname: Orders\n"
                   "requests:\n"
                   "  - {name: List, method: GET, url: 'http://127.0.0.1/orders'}\n"
                   "  - {name: List, method: POST, url: 'http://127.0.0.1/second'}\n"
                   "environments:\n"
                   "  - {name: dev, variables: {base: 'http://127.0.0.1:1'}}\n"
                   "  - {name: prod}\n");
        tmp_.write("billing.yaml",
                   "formatVersion: 2\nname: billing\n"
                   "environments:\n"
                   "  - {name: dev, variables: {base: 'http://127.0.0.1:2'}}\n");
        // The ids and names cross over: "shop" is the id of a.yaml and the name of b.yaml.
        tmp_.write(".quorvel/providers/a.yaml",
                   "formatVersion: 2\nid: shop\nname: first\nurl: http://127.0.0.1/a\n");
        tmp_.write(".quorvel/providers/b.yaml",
                   "formatVersion: 2\nid: other\nname: shop\nurl: http://127.0.0.1/b\n");
        tmp_.write(".quorvel/chains/c.yaml", "formatVersion: 3\nname: Checkout\n");
        // Has to come after the last write, or load would miss files.
        auto loaded = Workspace::load(tmp_.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // workspace that did not load.
        ASSERT_TRUE(loaded.has_value());
        ws_ = std::move(*loaded);
        // The streamed part is evaluated only when the check fails, and then issues has a front
        // element to show.
        ASSERT_TRUE(ws_.issues.empty()) << ws_.issues.front().display();
    }
    TempFolder tmp_;
    Workspace ws_;
};

TEST_F(Lookups, CollectionByKeyPathOrFileName) {
    const auto* by_key = ws_.collection("orders.yaml");
    ASSERT_NE(by_key, nullptr);
    EXPECT_EQ(by_key->collection.name, "Orders");
    // The check compares pointers, so each spelling must lead to the same element, not to an equal
    // one. "/elsewhere/orders.yaml" lies outside the root and still matches by its file name.
    for (const std::string& text :
         {(tmp_.path() / "orders.yaml").string(), tmp_.path().string() + "//orders.yaml",
          std::string("./orders.yaml"), std::string("/elsewhere/orders.yaml"),
          // A trailing separator, or a final ".", still names the file.
          (tmp_.path() / "orders.yaml/").string(), std::string("orders.yaml/"),
          std::string("./orders.yaml//"), std::string("/elsewhere/orders.yaml/"),
          std::string("orders.yaml/.")}) {
        EXPECT_EQ(ws_.collection(text), by_key) << text;
    }
    // Nothing that ends without a file name finds one.
    for (const char* text : {"/", "./", "//", "..", "orders.yaml/..", "/elsewhere/.."})
        EXPECT_EQ(ws_.collection(text), nullptr) << text;
    // The extension is part of the key, so the stem alone finds nothing.
    EXPECT_EQ(ws_.collection("orders"), nullptr);
    EXPECT_EQ(ws_.collection("Orders"), nullptr);  // names are no keys
    EXPECT_EQ(ws_.collection(""), nullptr);
}

TEST_F(Lookups, RequestNotFoundTextsNameTheCollectionOrListTheKnownOnes) {
    auto first = ws_.request("orders.yaml", "List");
    ASSERT_TRUE(first.has_value());
    // Of the two requests named List, the one declared first is returned.
    EXPECT_EQ((*first)->url, "http://127.0.0.1/orders");

    auto missing = ws_.request("orders.yaml", "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "request 'x' not found \u2014 in orders.yaml");

    // The collection is looked up before the request, so the error speaks of the collection
    // although List exists elsewhere.
    auto no_collection = ws_.request("nope.yaml", "List");
    ASSERT_FALSE(no_collection.has_value());
    EXPECT_EQ(no_collection.error().display(),
              "collection 'nope.yaml' not found \u2014 known: billing.yaml, orders.yaml");

    // With nothing loaded the list is empty, but its "known: " prefix stays.
    Workspace empty;
    EXPECT_EQ(empty.request("a", "b").error().display(), "collection 'a' not found \u2014 known: ");
}

TEST_F(Lookups, EnvironmentsFollowCollectionOrderAndHintsListEveryDeclaration) {
    // billing sorts before Orders, so its dev wins.
    const auto* dev = ws_.environment("dev");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->variables.at("base"), "http://127.0.0.1:2");
    const auto all = ws_.environments();
    // One from billing and two from Orders; equal names are not merged.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].first, "billing.yaml");

    // No name given: the first environment in collection order is taken.
    auto base = ws_.base_environment(std::nullopt);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(base->name, "dev");
    EXPECT_EQ(base->variables.at("base"), "http://127.0.0.1:2");

    auto missing = ws_.base_environment("staging");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(),
              "environment 'staging' not found \u2014 known: dev, dev, prod");

    // Without declared environments, leaving the name out is no error and gives a default
    // Environment, while asking for a name fails with a hint of its own instead of an empty list.
    Workspace empty;
    auto unnamed = empty.base_environment(std::nullopt);
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(*unnamed, schema::Environment{});
    EXPECT_EQ(empty.base_environment("x").error().display(),
              "environment 'x' not found \u2014 this workspace's collections declare none");
}

TEST_F(Lookups, ExactNamesForChainsProvidersAndOverlays) {
    EXPECT_NE(ws_.chain("Checkout"), nullptr);
    EXPECT_EQ(ws_.chain("checkout"), nullptr);
    // "shop" is the second provider's name and the first one's id: the first wins.
    const auto* shop = ws_.api_provider("shop");
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->name, "first");
    ASSERT_NE(ws_.api_provider("other"), nullptr);
    // The second provider stays reachable by its id, although its name is hidden by the first
    // one's id.
    EXPECT_EQ(ws_.api_provider("other")->name, "shop");
    EXPECT_EQ(ws_.auth_provider("any"), nullptr);
    EXPECT_EQ(ws_.overlays_for("shop"), nullptr);
}

}  // namespace
}  // namespace quorvel::workspace
