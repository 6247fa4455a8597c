/*
 * Tests loading secrets from a NAME=value file and the rule that such a file may not lie inside
 * the workspace. The location is checked first, on paths with links and ".." resolved, and then
 * the file is read and parsed. Messages and origins show the path as the caller gave it, not the
 * resolved one. The fixture gives each test a temporary folder with a "workspace" and an "outside"
 * folder side by side.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "quorvel/testing/temp_folder.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::secrets {
namespace {

namespace fs = std::filesystem;
using Values = MapSecretStore::Values;

class SecretsFile : public ::testing::Test {
  protected:
    // Must be declared first: the two folders below are created through it, and members are
    // initialised in order of declaration.
    testing::TempFolder temp;
    fs::path workspace = temp.folder("workspace");
    fs::path outside = temp.folder("outside");

    std::expected<MapSecretStore, WorkspaceError> read(const fs::path& file) {
        return MapSecretStore::from_env_file(file, workspace);
    }
    // Takes the path exactly as passed to read(), since a resolved path in the message would not
    // match.
    std::string refusal(const fs::path& given) {
        return "refusing to read a secrets file inside the workspace (" + given.string() +
               "): it is one `git add .` from being committed. Keep it outside the repo, or use "
               "QUORVEL_SECRET_* environment variables.";
    }
};

TEST_F(SecretsFile, LinesGiveNamesAndValues) {
    struct Case {
        std::string_view text;
        Values values;
    };
    // Each line is split at its first "=", so the URL keeps its later ones. Name and value are
    // trimmed, including Unicode spaces such as U+00A0 and U+3000. Then one matching pair of outer
    // quotes is removed: "in"side" gives in"side, while a lone or mismatched quote stays. A "#"
    // starts a comment just at the beginning of a line, "export" is part of the name, an empty
    // name is accepted, and the last of two equal names wins.
    const Case cases[] = {
        {"KEY  =  \"a b\"   \n", {{"KEY", "a b"}}},
        {"A=\"x'\nB=\"\nC=\"\"\nD='q'\nE=\"in\"side\"\n",
         {{"A", "\"x'"}, {"B", "\""}, {"C", ""}, {"D", "q"}, {"E", "in\"side"}}},
        {"KEY=1 # note\n  # comment = no\n#also=no", {{"KEY", "1 # note"}}},
        {"=empty name\nexport KEY=1\n", {{"", "empty name"}, {"export KEY", "1"}}},
        {"A=1\r\nB=2\r\n\r\nA=3", {{"A", "3"}, {"B", "2"}}},
        {"URL=https://h/?a=b=c\nEMPTY=\n", {{"URL", "https://h/?a=b=c"}, {"EMPTY", ""}}},
        {"\xC2\xA0N\xE3\x80\x80=\xE2\x80\x83v\xC3\xA9\xC2\xA0\n", {{"N", "v\xC3\xA9"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto file = temp.write("outside/s.env", c.text);
        auto store = read(file);
        ASSERT_TRUE(store.has_value()) << c.text << ": " << store.error().display();
        EXPECT_EQ(store->values(), c.values) << c.text;
        EXPECT_EQ(store->origin("any"), "--secrets-file " + file.string());
    }
}

TEST_F(SecretsFile, ALineWithoutEqualsFailsWithItsPhysicalNumber) {
    // Blank and comment lines count, so the bad line is number 3. It fails the whole file, and the
    // valid B=2 after it is not returned.
    const auto file = temp.write("outside/s.env", "\n# comment\nNOT A PAIR\nB=2\n");
    auto store = read(file);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), WorkspaceError::parse(file, "line 3: expected NAME=value"));
    EXPECT_EQ(store.error().display(), file.string() + ": line 3: expected NAME=value");
}

TEST_F(SecretsFile, RefusedAnywhereInsideTheWorkspace) {
    const auto nested = temp.write("workspace/config/dev/s.env", "A=1\n");
    const auto direct = temp.write("workspace/s.env", "A=1\n");
    // A path through "..": resolved before the comparison.
    const auto dotted = workspace / "config" / ".." / "s.env";
    for (const auto& file : {nested, direct, dotted}) {
        auto store = read(file);
        ASSERT_FALSE(store.has_value()) << file;
        EXPECT_EQ(store.error(), WorkspaceError::message(refusal(file)));
    }
    // The root itself, and a file that does not exist yet inside it.
    EXPECT_EQ(read(workspace).error(), WorkspaceError::message(refusal(workspace)));
    // The refusal must win over "no such file": the location is judged even when there is nothing
    // to read.
    EXPECT_EQ(read(workspace / "later.env").error(),
              WorkspaceError::message(refusal(workspace / "later.env")));
}

TEST_F(SecretsFile, SymbolicLinksAreResolvedBeforeTheCheck) {
    const auto inside = temp.write("workspace/s.env", "A=inside\n");
    // The two files hold different values, so the result shows which one was read.
    const auto real_outside = temp.write("outside/s.env", "A=outside\n");

    // A link outside that points into the workspace is refused.
    const auto link_in = outside / "link-in.env";
    fs::create_symlink(inside, link_in);
    EXPECT_EQ(read(link_in).error(), WorkspaceError::message(refusal(link_in)));

    // A folder link outside that points into the workspace, for a missing file.
    const auto folder_link = outside / "ws-link";
    fs::create_directory_symlink(workspace, folder_link);
    // The missing file cannot be resolved itself, so its folder has to be, and that leads through
    // the link into the workspace.
    EXPECT_EQ(read(folder_link / "missing.env").error(),
              WorkspaceError::message(refusal(folder_link / "missing.env")));

    // A link inside the workspace that points outside is read.
    const auto link_out = workspace / "link-out.env";
    fs::create_symlink(real_outside, link_out);
    auto store = read(link_out);
    ASSERT_TRUE(store.has_value()) << store.error().display();
    // What counts is where the link leads, not where it lies.
    EXPECT_EQ(store->get("A"), "outside");
    EXPECT_EQ(store->origin("A"), "--secrets-file " + link_out.string());

    // A workspace root given through a link still protects its files.
    const auto root_link = outside / "root-link";
    fs::create_directory_symlink(workspace, root_link);
    // The root is resolved as well. Comparing the text of the paths would find no common prefix
    // and let the file through.
    auto through_root_link = MapSecretStore::from_env_file(inside, root_link);
    EXPECT_EQ(through_root_link.error(), WorkspaceError::message(refusal(inside)));
}

TEST_F(SecretsFile, UnreadableOrUnresolvableFiles) {
    // Folder exists, file does not: resolution succeeds, reading fails.
    const auto missing = outside / "missing.env";
    auto store = read(missing);
    ASSERT_FALSE(store.has_value());
    // The reason comes from the system, unlike the "cannot be resolved" text below, where the
    // location check could not be completed and the file is therefore not read.
    EXPECT_EQ(store.error().display(), missing.string() + ": No such file or directory");
    EXPECT_EQ(store.error().kind(), WorkspaceError::Kind::io);

    // Neither file nor folder exists.
    const auto nowhere = outside / "no-folder" / "s.env";
    store = read(nowhere);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().display(), nowhere.string() + ": cannot be resolved");
    // std::get throws if the payload is of another kind, so this line also checks that the failure
    // is an I/O error.
    const auto& io = std::get<WorkspaceError::Io>(store.error().payload());
    EXPECT_EQ(io.error.code, std::errc::no_such_file_or_directory);

    // A bare relative name that does not exist has no folder to resolve.
    const fs::path bare = "quorvel-no-such-secrets-file.env";
    store = read(bare);
    EXPECT_EQ(store.error().display(), bare.string() + ": cannot be resolved");

    // A workspace root that does not exist cannot be compared against.
    const auto fine = temp.write("outside/fine.env", "A=1\n");
    // The error names the secrets file although the root is what is missing. A root that cannot be
    // resolved stops the read instead of turning the check off.
    store = MapSecretStore::from_env_file(fine, temp.path() / "no-workspace");
    EXPECT_EQ(store.error().display(), fine.string() + ": cannot be resolved");

    // Not UTF-8.
    const auto binary = temp.write("outside/binary.env", "A=\xFF\n");
    store = read(binary);
    EXPECT_EQ(store.error().display(), binary.string() + ": stream did not contain valid UTF-8");

    // A folder.
    store = read(outside);
    EXPECT_EQ(store.error().display(), outside.string() + ": Is a directory");
}

TEST_F(SecretsFile, WithoutAWorkspaceRootNothingIsRefused) {
    const auto inside = temp.write("workspace/s.env", "A=1\n");
    // The same file would be refused with the root given; std::nullopt turns the location check
    // off.
    auto store = MapSecretStore::from_env_file(inside, std::nullopt);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->get("A"), "1");
}

}  // namespace
}  // namespace quorvel::workspace::secrets
