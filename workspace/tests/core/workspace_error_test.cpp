/*
 * Pins the exact texts and the kinds of the errors that the WorkspaceError factories build. A
 * table pairs errors with one expected string, which display() and fmt formatting must both
 * produce, so the two cannot drift apart. The other tests look at kind() and at with_hint(), which
 * takes an error and gives back a new or unchanged one.
 */
#include "quorvel/workspace/core/workspace_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorvel::workspace {
namespace {

TEST(WorkspaceError, DisplayTexts) {
    struct Case {
        WorkspaceError error;
        std::string text;
    };
    // An omitted hint ends the text at "not found", while a hint that is present but empty still
    // prints the dash, so the two are different states. For secrets, one name gives the singular
    // "missing secret:", and both none and two give the plural.
    const Case cases[] = {
        {WorkspaceError::io("/tmp/x.env", IoError::from_errno(ENOENT)),
         "/tmp/x.env: No such file or directory"},
        {WorkspaceError::parse("s.env", "line 3: expected NAME=value"),
         "s.env: line 3: expected NAME=value"},
        {WorkspaceError::not_found("environment", "staging", "known: dev, prod"),
         "environment 'staging' not found \u2014 known: dev, prod"},
        {WorkspaceError::not_found("chain", "x"), "chain 'x' not found"},
        {WorkspaceError::not_found("request", "x", ""), "request 'x' not found \u2014 "},
        {WorkspaceError::missing_secrets({"API_KEY", "DB_PASSWORD"}),
         "missing secrets: API_KEY, DB_PASSWORD"},
        {WorkspaceError::missing_secrets({"API_KEY"}), "missing secret: API_KEY"},
        {WorkspaceError::missing_secrets({}), "missing secrets: "},
        {WorkspaceError::message("as written"), "as written"},
        {WorkspaceError::engine(engine::EngineError::auth("no token")),
         engine::EngineError::auth("no token").display()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(WorkspaceError, KindFollowsVariantOrder) {
    EXPECT_EQ(WorkspaceError::parse("p", "m").kind(), WorkspaceError::Kind::parse);
    // An empty list still has the missing_secrets kind: the payload plays no part in it.
    EXPECT_EQ(WorkspaceError::missing_secrets({}).kind(), WorkspaceError::Kind::missing_secrets);
    EXPECT_EQ(WorkspaceError::engine(engine::EngineError::timeout("t")).kind(),
              WorkspaceError::Kind::engine);
}

TEST(WorkspaceError, WithHintReplacesOnlyANotFoundHint) {
    auto replaced = WorkspaceError::not_found("pre-run chain", "setup", "known: a")
                        .with_hint("looked in .quorvel/chains");
    // The earlier "known: a" is gone; hints do not add up.
    EXPECT_EQ(replaced.display(),
              "pre-run chain 'setup' not found \u2014 looked in .quorvel/chains");
    auto added = WorkspaceError::not_found("chain", "c").with_hint("h");
    EXPECT_EQ(added.display(), "chain 'c' not found \u2014 h");
    auto other = WorkspaceError::message("m").with_hint("h");
    // An error that is not a not_found comes back equal to what it was, so with_hint can be called
    // without checking the kind first.
    EXPECT_EQ(other, WorkspaceError::message("m"));
}

}  // namespace
}  // namespace quorvel::workspace
