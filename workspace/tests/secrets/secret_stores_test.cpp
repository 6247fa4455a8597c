/*
 * Tests secret lookup through environment variables, fixed maps and a chain of stores, along with
 * the mapping from secret names to variable names. The stores differ on empty values: the
 * environment store treats one as unset, while the map store returns it, and in a chain it then
 * hides later members. Tests that touch the process environment go through EnvironmentGuard, which
 * puts the old values back when the test's scope ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "quorvel/workspace/secrets/chained_secret_store.hpp"
#include "quorvel/workspace/secrets/env_secret_store.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::secrets {
namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvironmentGuard {
  public:
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    // Restores backwards because one variable may be saved more than once. If it is unset and
    // later set, the second entry records "unset" and the first holds the original, which must be
    // applied last.
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

  private:
    // Must run before the change. The value is copied because the pointer from getenv may not
    // survive a later setenv, and std::nullopt keeps "was unset" apart from "was empty".
    void remember(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(EnvVarName, UpperCasesByUnicodeRulesAndReplacesTheRest) {
    // Casing comes before replacement: ß survives as SS because it is upper-cased first, while É
    // is still outside the allowed set and turns into "_". The "stra" literal is split because the
    // following "e" would otherwise be read as another hex digit of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"api-key", "QUORVEL_SECRET_API_KEY"},
        {"db.password", "QUORVEL_SECRET_DB_PASSWORD"},
        {"token 2", "QUORVEL_SECRET_TOKEN_2"},
        {"API_KEY", "QUORVEL_SECRET_API_KEY"},
        {"stra\xC3\x9F"
         "e",
         "QUORVEL_SECRET_STRASSE"},                      // ß becomes two letters
        {"\xEF\xAC\x81le", "QUORVEL_SECRET_FILE"},       // the ligature ﬁ becomes FI
        {"caf\xC3\xA9", "QUORVEL_SECRET_CAF_"},          // É is one "_", not two
        {"\xF0\x9F\x94\x91key", "QUORVEL_SECRET__KEY"},  // a four-byte character is one "_"
        {"", "QUORVEL_SECRET_"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(env_var_name(name), expected) << name;
}

TEST(EnvCollisions, ReportsDifferentNamesOnOneVariable) {
    // "api-key" is given twice but listed once in its group, and "other" has its variable to
    // itself, so it is not reported. Names within a group are sorted by bytes, whatever the input
    // order.
    const std::vector<std::string> names = {"api-key", "API_KEY", "api.key", "other",
                                            "api-key", "b",       "B"};
    const std::vector<EnvCollision> expected = {
        {"QUORVEL_SECRET_API_KEY", {"API_KEY", "api-key", "api.key"}},
        {"QUORVEL_SECRET_B", {"B", "b"}},
    };
    EXPECT_EQ(env_collisions(names), expected);

    // A name repeated is not a collision, since both uses want the same value.
    const std::vector<std::string> same_twice = {"token", "token"};
    EXPECT_TRUE(env_collisions(same_twice).empty());
}

TEST(EnvSecretStore, EmptyOrNonUtf8ValuesCountAsUnset) {
    EnvironmentGuard env;
    env.set("QUORVEL_SECRET_API_KEY", "k-123");
    env.set("QUORVEL_SECRET_EMPTY", "");
    env.set("QUORVEL_SECRET_BINARY", "\xFF\xFE");
    env.unset("QUORVEL_SECRET_ABSENT");

    const EnvSecretStore store;
    EXPECT_EQ(store.get("api-key"), "k-123");
    // Both spellings map to one variable, so either finds the value.
    EXPECT_EQ(store.get("API_KEY"), "k-123");
    EXPECT_EQ(store.get("empty"), std::nullopt);
    EXPECT_EQ(store.get("binary"), std::nullopt);
    EXPECT_EQ(store.get("absent"), std::nullopt);
    EXPECT_EQ(store.origin("api-key"), "environment variable QUORVEL_SECRET_API_KEY");

    // Nothing is cached: a later change is seen.
    env.set("QUORVEL_SECRET_ABSENT", "now");
    EXPECT_EQ(store.get("absent"), "now");
}

TEST(MapSecretStore, ExactNamesAndEmptyValues) {
    // Unlike the environment store, names are matched exactly, an empty value is a real one, and
    // the origin does not depend on the name asked for.
    const MapSecretStore store("--secrets-command", {{"Token", "t"}, {"blank", ""}});
    EXPECT_EQ(store.get("Token"), "t");
    EXPECT_EQ(store.get("token"), std::nullopt);
    EXPECT_EQ(store.get("blank"), "");
    EXPECT_EQ(store.origin("anything"), "--secrets-command");
}

TEST(ChainedSecretStore, FirstValueWinsAndOriginsExplainTheSearch) {
    EnvironmentGuard env;
    env.set("QUORVEL_SECRET_SHARED", "from-env");
    env.set("QUORVEL_SECRET_ENV_ONLY", "e");
    env.unset("QUORVEL_SECRET_NOWHERE");

    // The order of the members is the order of the search. "file" is in both maps to show that the
    // later value is ignored.
    std::vector<std::unique_ptr<SecretStore>> members;
    members.push_back(std::make_unique<MapSecretStore>(
        "--secrets-file /safe/s.env", MapSecretStore::Values{{"shared", ""}, {"file", "f"}}));
    members.push_back(std::make_unique<MapSecretStore>(
        "--secrets-command", MapSecretStore::Values{{"file", "ignored"}, {"cmd", "c"}}));
    members.push_back(std::make_unique<EnvSecretStore>());
    const ChainedSecretStore store(std::move(members));

    // An empty value from the file hides the environment variable.
    EXPECT_EQ(store.get("shared"), "");
    EXPECT_EQ(store.get("file"), "f");
    EXPECT_EQ(store.get("cmd"), "c");
    EXPECT_EQ(store.get("env_only"), "e");
    EXPECT_EQ(store.get("nowhere"), std::nullopt);

    // The origin is the first member that has a value, even an empty one. When none has, the
    // origins of all members are joined with "or" to show where the search went.
    EXPECT_EQ(store.origin("shared"), "--secrets-file /safe/s.env");
    EXPECT_EQ(store.origin("cmd"), "--secrets-command");
    EXPECT_EQ(store.origin("env_only"), "environment variable QUORVEL_SECRET_ENV_ONLY");
    EXPECT_EQ(store.origin("nowhere"),
              "--secrets-file /safe/s.env or --secrets-command or environment variable "
              "QUORVEL_SECRET_NOWHERE");

    // values_for() folds repeats into one entry and leaves out what was not found, while
    // missing_names() keeps input order and repeats. "shared" is empty yet counts as found.
    const std::vector<std::string> names = {"cmd", "nowhere", "shared", "cmd", "nowhere"};
    const std::map<std::string, std::string> values = {{"cmd", "c"}, {"shared", ""}};
    EXPECT_EQ(store.values_for(names), values);
    EXPECT_EQ(store.missing_names(names), (std::vector<std::string>{"nowhere", "nowhere"}));
}

// An empty chain is valid: lookups find nothing and the origin is an empty string.
TEST(ChainedSecretStore, NoMembersProvidesNothing) {
    const ChainedSecretStore store;
    EXPECT_EQ(store.get("x"), std::nullopt);
    EXPECT_EQ(store.origin("x"), "");
    const std::vector<std::string> missing = {"a", "b"};
    EXPECT_TRUE(store.values_for(missing).empty());
    EXPECT_TRUE(store.missing_names({}).empty());
}

}  // namespace
}  // namespace quorvel::workspace::secrets
