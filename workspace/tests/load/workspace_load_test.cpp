/*
 * Runs Workspace::load on real temporary folders and pins which files are read, how the results
 * are sorted and what is reported. Failures fall into two groups: a root that is no directory
 * makes load itself fail, while a bad file becomes a LoadIssue and the rest of the workspace still
 * loads. Issues flagged as errors turn has_load_errors() true; warnings alone do not. Finding the
 * root folder and comparing names are also tested directly, without a load.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "load/folder_loading.hpp"
#include "quorvel/testing/temp_folder.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/layout/layout.hpp"

namespace quorvel::workspace {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The text must keep its fixed beginning, because some tests overwrite the version digit by its
// position. Whatever is passed as extra follows the name line and has to be complete YAML lines.
std::string collection_yaml(std::string_view name, std::string_view extra = "") {
    return fmt::format("formatVersion: 2\nname: {}\n{}", name, extra);
}
std::string chain_yaml(std::string_view name) {
    return fmt::format("formatVersion: 3\nname: {}\n", name);
}

// Keeps the workspace's order, so comparing the result checks sorting as well as content.
std::vector<std::string> collection_names(const Workspace& ws) {
    std::vector<std::string> out;
    for (const auto& c : ws.collections)
        out.push_back(c.collection.name);
    return out;
}

TEST(FindRoot, FindsTheNearestFolderHoldingDotQuorvelFromASubfolder) {
    TempFolder tmp;
    tmp.folder("outer/.quorvel");
    tmp.folder("outer/inner/.quorvel/chains");
    tmp.folder("outer/inner/deep/er");
    // The search climbs from er through deep to inner, finds .quorvel there and stops before
    // reaching outer.
    EXPECT_EQ(layout::find_root(tmp.path() / "outer/inner/deep/er"), tmp.path() / "outer/inner");
    // The starting folder itself is also a candidate.
    EXPECT_EQ(layout::find_root(tmp.path() / "outer"), tmp.path() / "outer");
    // A file named .quorvel is no workspace marker.
    tmp.write("lone/.quorvel", "");
    tmp.folder("lone/sub");
    const auto found = layout::find_root(tmp.path() / "lone/sub");
    // A folder above the temporary one may hold a real .quorvel on the machine running the test,
    // so a result is allowed as long as it is not under lone. The first half of the condition
    // keeps an empty optional from being dereferenced.
    EXPECT_TRUE(!found || !found->string().starts_with((tmp.path() / "lone").string()));
}

TEST(FindRoot, FollowsASymlinkedDotQuorvelAndReturnsThePathAsReached) {
    TempFolder tmp;
    tmp.folder("real-config");
    tmp.folder("ws/sub");
    fs::create_directory_symlink(tmp.path() / "real-config", tmp.path() / "ws/.quorvel");
    // Parents are taken from the path as written: the parent of "ws/sub/../sub" is "ws/sub/..",
    // which leads to ws and its linked .quorvel. Path equality compares the text of the elements,
    // so a resolved "ws" would fail here.
    EXPECT_EQ(layout::find_root(tmp.path() / "ws/sub/../sub"), tmp.path() / "ws/sub/..");
    EXPECT_EQ(layout::sub_dir("/r", "chains"), fs::path("/r/.quorvel/chains"));
}

TEST(WorkspaceLoad, RootThatIsNotADirectoryFailsWithTheRootUnchanged) {
    TempFolder tmp;
    const auto file = tmp.write("plain.txt", "x");
    // An existing plain file and a path that does not exist get the same text and the same kind.
    for (const fs::path& root : {file, tmp.path() / "missing"}) {
        auto ws = Workspace::load(root);
        ASSERT_FALSE(ws.has_value());
        EXPECT_EQ(ws.error().display(), root.string() + ": not a directory");
        EXPECT_EQ(ws.error().kind(), WorkspaceError::Kind::io);
    }
}

TEST(WorkspaceLoad, ReadsEveryPlaceAndSortsEachKindItsOwnWay) {
    TempFolder tmp;
    // File names run against the collection names on purpose: sorted by file it would be Zulu,
    // beta, alpha, so a load that sorted by file name alone would fail.
    tmp.write("b.yaml", collection_yaml("beta"));
    tmp.write("a.yml", collection_yaml("Zulu"));
    tmp.write("c.yaml", collection_yaml("alpha"));
    // The literal is split because a hex escape swallows all the hex digits that follow it, and
    // the "c" of "clair" is one.
    tmp.write("d.yaml", collection_yaml("\xC3\x89"
                                        "clair"));  // É lower-cases to é, after z
    tmp.write(".quorvel/chains/1.yaml", chain_yaml("second"));
    tmp.write(".quorvel/chains/2.yaml", chain_yaml("First"));
    tmp.write(".quorvel/auth/x.yaml", "name: b\nkind: script\n");
    tmp.write(".quorvel/auth/y.yaml", "name: B\nkind: script\n");
    tmp.write(".quorvel/route-matchers/r.yaml", "name: gw\nkind: kong\nconfig: ''\n");
    tmp.write(".quorvel/providers/p.yaml",
              "formatVersion: 2\nid: orders-id\nname: orders\nurl: http://127.0.0.1/spec\n");
    tmp.write(".quorvel/overlays/orders-id.yaml", "formatVersion: 2\n");
    // Nothing under .quorvel is a collection, and sub-folders are not descended.
    tmp.write(".quorvel/stray.yaml", collection_yaml("stray"));
    tmp.write(".quorvel/chains/nested/3.yaml", chain_yaml("nested"));

    // The added "." must not survive in ws->root, nor in the paths built from it.
    auto ws = Workspace::load(tmp.path() / ".");
    ASSERT_TRUE(ws.has_value()) << ws.error().display();
    EXPECT_EQ(ws->root, tmp.path());
    EXPECT_EQ(collection_names(*ws), (std::vector<std::string>{"alpha", "beta", "Zulu",
                                                               "\xC3\x89"
                                                               "clair"}));
    EXPECT_EQ(ws->collections[0].key, "c.yaml");
    EXPECT_EQ(ws->collections[0].path, tmp.path() / "c.yaml");
    ASSERT_EQ(ws->chains.size(), 2u);
    // The chain from 2.yaml comes first, so chains go by name and not by file.
    EXPECT_EQ(ws->chains[0].name, "First");
    ASSERT_EQ(ws->auth_providers.size(), 2u);
    EXPECT_EQ(ws->auth_providers[0].name, "B");  // byte order: upper case first
    ASSERT_EQ(ws->route_matchers.size(), 1u);
    ASSERT_EQ(ws->api_providers.size(), 1u);
    EXPECT_NE(ws->overlays_for("orders-id"), nullptr);
    EXPECT_TRUE(ws->issues.empty()) << ws->issues.front().display();
}

TEST(WorkspaceLoad, IssuesComeInTheOrderMetAndOnlyErrorsStopTheCommand) {
    TempFolder tmp;
    tmp.write("a.yaml", collection_yaml("ok"));
    tmp.write("b.yaml", "formatVersion: 2\nname: [unclosed\n");
    // Index 15 is the version digit: "formatVersion" fills 0 to 12, the colon is 13 and the space
    // is 14.
    tmp.write("c.yaml", collection_yaml("newer").replace(15, 1, "9"));  // formatVersion 9
    tmp.write(".quorvel/chains/bad.yaml", "formatVersion: 3\n");        // no name
    tmp.write(".quorvel/auth/bad.yaml", "name: x\nkind: nonsense\n");
    tmp.write(".quorvel/providers/bad.yaml", "::: not yaml\n  - [");

    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    std::vector<std::pair<fs::path, bool>> seen;
    // Path and severity are compared here; the messages are checked separately further down.
    for (const auto& issue : ws->issues)
        seen.emplace_back(issue.path, issue.is_error);
    // Collections come first, in file name order, followed by chains, auth and providers.
    const std::vector<std::pair<fs::path, bool>> expected{
        {tmp.path() / "b.yaml", true},
        {tmp.path() / "c.yaml", false},
        {tmp.path() / ".quorvel/chains/bad.yaml", true},
        {tmp.path() / ".quorvel/auth/bad.yaml", true},
        {tmp.path() / ".quorvel/providers/bad.yaml", true},
    };
    EXPECT_EQ(seen, expected);
    // The file with the warning still loads; the one with the error leaves no collection behind.
    EXPECT_EQ(collection_names(*ws), (std::vector<std::string>{"newer", "ok"}));
    EXPECT_TRUE(ws->has_load_errors());
    // Messages are the loaders' own texts, unchanged.
    const auto b_text = "formatVersion: 2\nname: [unclosed\n";
    const auto c_text = collection_yaml("newer").replace(15, 1, "9");
    // The same text is run through the loader directly, so rewording a loader message does not
    // break this test.
    EXPECT_EQ(ws->issues[0].message, schema::load_collection(b_text).error().display());
    EXPECT_EQ(ws->issues[1].message, schema::load_collection(c_text)->warnings.at(0).message);
    EXPECT_EQ(ws->issues[0].display(),
              (tmp.path() / "b.yaml").string() + ": " + ws->issues[0].message);

    // A second folder holds nothing but the warning case, since the errors above would hide its
    // effect on has_load_errors().
    TempFolder warned;
    warned.write("c.yaml", collection_yaml("newer").replace(15, 1, "9"));
    auto only_warnings = Workspace::load(warned.path());
    ASSERT_TRUE(only_warnings.has_value());
    ASSERT_EQ(only_warnings->issues.size(), 1u);
    EXPECT_FALSE(only_warnings->has_load_errors());
}

TEST(WorkspaceLoad, OddFilesAreSkippedOrReportedButNeverStopTheLoad) {
    TempFolder tmp;
    tmp.folder("folder.yaml");                          // a directory with a yaml name
    tmp.write("Upper.YAML", collection_yaml("upper"));  // extension is case-sensitive
    tmp.write(".yaml", collection_yaml("dotfile"));     // a leading dot is no extension
    tmp.write("notes.txt", collection_yaml("txt"));
    // The byte E9 opens a three-byte UTF-8 sequence, and the newline after it cannot continue one.
    tmp.write("bad-utf8.yaml", "formatVersion: 2\nname: caf\xE9\n");
    tmp.write("elsewhere/target.yaml", collection_yaml("linked"));
    fs::create_symlink(tmp.path() / "elsewhere/target.yaml", tmp.path() / "link.yaml");
    fs::create_symlink(tmp.path() / "nowhere.yaml", tmp.path() / "dangling.yaml");
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "dir-link.yml");

    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    // The target's own folder is not descended into, so the collection arrives through the link
    // alone and takes its key from the link's name. The folder, the dangling link and the link to
    // a folder are passed over without an issue.
    EXPECT_EQ(collection_names(*ws), (std::vector<std::string>{"linked"}));
    EXPECT_EQ(ws->collections[0].key, "link.yaml");
    ASSERT_EQ(ws->issues.size(), 1u);
    EXPECT_EQ(ws->issues[0], (LoadIssue{tmp.path() / "bad-utf8.yaml",
                                        "stream did not contain valid UTF-8", true}));
}

TEST(WorkspaceLoad, FileNamesThatAreNotUtf8ShowWithReplacementCharacters) {
    TempFolder tmp;
    // Needs a file system that accepts arbitrary bytes in names, as the usual Linux ones do.
    tmp.write("caf\xE9.yaml", collection_yaml("latin1 name"));
    tmp.write("bro\xFFken.yaml", "formatVersion: 2\n");  // no name: fails to load
    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    ASSERT_EQ(ws->collections.size(), 1u);
    // EF BF BD is the UTF-8 form of U+FFFD, which takes the place of the one invalid byte.
    EXPECT_EQ(ws->collections[0].key, "caf\xEF\xBF\xBD.yaml");
    ASSERT_EQ(ws->issues.size(), 1u);
    EXPECT_TRUE(
        ws->issues[0].display().starts_with(tmp.path().string() + "/bro\xEF\xBF\xBDken.yaml: "));
}

TEST(WorkspaceLoad, UnreadableFileIsAnErrorIssue) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder tmp;
    const auto file = tmp.write("locked.yaml", collection_yaml("locked"));
    fs::permissions(file, fs::perms::none);
    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    ASSERT_EQ(ws->issues.size(), 1u);
    EXPECT_TRUE(ws->issues[0].is_error);
    // The message carries no path; display() puts that in front.
    EXPECT_EQ(ws->issues[0].message, "Permission denied");
}

// A file of `size` bytes that takes no disk: its length is set, nothing written.
fs::path sparse_file(const TempFolder& tmp, const std::string& name, off_t size) {
    const fs::path path = tmp.path() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // path, so these checks record a failure and carry on.
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::ftruncate(fd, size), 0) << path;
    ::close(fd);
    return path;
}

TEST(WorkspaceLoad, AFileOverTheCapIsALoadErrorNamingIt) {
    TempFolder tmp;
    tmp.write("small.yaml", "formatVersion: 2\nname: small\n");
    // 64 << 20 is 67,108,864 bytes, so the file is a single byte over the cap. Widening to off_t
    // before the shift keeps the arithmetic in the type ftruncate takes.
    const auto huge = sparse_file(tmp, "huge.yaml", (off_t{64} << 20) + 1);
    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    // One issue means that small.yaml loaded normally beside the oversized file.
    ASSERT_EQ(ws->issues.size(), 1u);
    EXPECT_EQ(ws->issues[0], (LoadIssue{huge, "file is larger than 64 MiB", true}));
    EXPECT_EQ(ws->issues[0].display(), huge.string() + ": file is larger than 64 MiB");
    EXPECT_TRUE(ws->has_load_errors());
}

TEST(WorkspaceLoad, LaterOverlayFileOfOneStemWinsWhileBothIssuesRemain) {
    TempFolder tmp;
    // Both files have the stem "orders", and ".yaml" sorts before ".yml", so the second is the
    // later one. Version 9 draws an issue from each file, which proves that both were read.
    tmp.write(".quorvel/overlays/orders.yaml",
              "formatVersion: 9\noverlays:\n  a:\n    baseSignature: first\n");
    tmp.write(".quorvel/overlays/orders.yml",
              "formatVersion: 9\noverlays:\n  b:\n    baseSignature: second\n");
    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    const auto* doc = ws->overlays_for("orders");
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->overlays.contains("b"));
    // The later document replaces the earlier one as a whole; their entries are not merged.
    EXPECT_FALSE(doc->overlays.contains("a"));
    ASSERT_EQ(ws->issues.size(), 2u);
    EXPECT_EQ(ws->issues[0].path.filename(), "orders.yaml");
    EXPECT_EQ(ws->issues[1].path.filename(), "orders.yml");
}

TEST(WorkspaceLoad, EqualNamesKeepFileOrderAndBothLoad) {
    TempFolder tmp;
    // "Same" and "same" are equal once case is ignored, so neither sorts before the other and the
    // file order must be kept.
    tmp.write("1.yaml", collection_yaml("Same"));
    tmp.write("2.yaml", collection_yaml("same"));
    auto ws = Workspace::load(tmp.path());
    ASSERT_TRUE(ws.has_value());
    ASSERT_EQ(ws->collections.size(), 2u);
    EXPECT_EQ(ws->collections[0].key, "1.yaml");
    EXPECT_EQ(ws->collections[1].key, "2.yaml");
}

TEST(NameLessIgnoreCase, UsesFullLowerCasingThenBytes) {
    struct Case {
        std::string a, b;
        bool less;
    };
    // "abc" and "ABC" give false in both directions, which makes them equivalent for sorting
    // rather than ordered by their bytes. É becomes é, whose first byte C3 is above "z" (7A), so
    // "Été" is not less than "zz".
    const Case cases[] = {
        {"alpha", "Beta", true},  {"Beta", "alpha", false}, {"abc", "ABC", false},
        {"ABC", "abc", false},    {"ab", "abc", true},      {"\xC3\x89t\xC3\xA9", "zz", false},
        {"\xC4\xB0", "i", false},  // İ lower-cases to i + combining dot, after plain i
    };
    for (const auto& c : cases)
        EXPECT_EQ(load::name_less_ignore_case(c.a, c.b), c.less) << c.a;
}

}  // namespace
}  // namespace quorvel::workspace
