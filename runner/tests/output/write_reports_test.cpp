/*
 * Runs the output stage against real files, pipes and devices, and compares the bytes that arrive
 * with what the renderers return for the same report. The first tests settle where output goes and
 * whether it is coloured; the later ones write through write_reports or emit_reports. File tests
 * work inside a ScratchDir, and listing it with entries shows whether a temporary or unwanted file
 * was left behind. The last groups check that text is repaired to UTF-8 before rendering, that
 * secrets are redacted before that repair, and that a full device fails the stage.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "output/console_report.hpp"
#include "output/output.hpp"
#include "quorvel/engine/report/reporter.hpp"

namespace quorvel::runner::output {
namespace {

namespace fs = std::filesystem;
using cli::ReporterKind;
using engine::report::RunReport;

// Owns a fresh folder for the length of one test. Keep it a local and hand out path(): a copy
// would delete the same folder when it ends.
class ScratchDir {
  public:
    ScratchDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string; path_
        // then copies the finished name.
        std::string pattern = (fs::temp_directory_path() / "quorvel-out-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        // Removing entries needs write and search rights on the folder, so the owner gets them
        // back first. The error_code overloads report failures without throwing, which a
        // destructor must not do.
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Reads bytes without translation. A file that cannot be opened gives an empty string, so a
// missing report shows up as a mismatch.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists folders as well as files at any depth. Iteration order is unspecified, so the result is
// sorted to allow comparison with a fixed list.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

RunReport sample() {
    using namespace engine::report;
    return RunReport{
        .name = "r",
        .suites = {{.name = "s", .cases = {{.name = "c", .outcome = Failed{"bad", "detail"}}}}}};
}

TEST(OutputTargetsTest, DefaultIsConsoleOnATerminalElseJson) {
    EXPECT_EQ(default_outputs({.stdout_is_terminal = true}),
              (std::vector<OutputTarget>{{ReporterKind::pretty, std::nullopt}}));
    EXPECT_EQ(default_outputs({.stdout_is_terminal = false}),
              (std::vector<OutputTarget>{{ReporterKind::json, std::nullopt}}));
}

// A dash becomes nullopt, the mark for standard output, and the same reporter may appear twice
// with different files. With no outs at all, each reporter goes to standard output.
TEST(OutputTargetsTest, PairsReportersWithOutsByPosition) {
    const std::vector<ReporterKind> reporters{ReporterKind::pretty, ReporterKind::junit,
                                              ReporterKind::junit};
    const std::vector<fs::path> outs{"-", "build/r.xml", "b.xml"};
    EXPECT_EQ(check_out_pairing(reporters, outs).value(),
              (std::vector<OutputTarget>{{ReporterKind::pretty, std::nullopt},
                                         {ReporterKind::junit, "build/r.xml"},
                                         {ReporterKind::junit, "b.xml"}}));
    EXPECT_EQ(check_out_pairing(reporters, {}).value(),
              (std::vector<OutputTarget>{{ReporterKind::pretty, std::nullopt},
                                         {ReporterKind::junit, std::nullopt},
                                         {ReporterKind::junit, std::nullopt}}));
}

TEST(OutputTargetsTest, RefusesAPartialPairing) {
    const std::vector<ReporterKind> reporters{ReporterKind::pretty, ReporterKind::junit};
    const std::vector<fs::path> outs{"report.xml"};
    EXPECT_EQ(check_out_pairing(reporters, outs).error(),
              (CliError{"2 --reporter but 1 --out: pass one --out per reporter (in the same "
                        "order, `-` for stdout), or none at all",
                        ExitCode::usage}));
}

TEST(EmitReportsTest, PartialPairingWritesNothing) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "r.xml";
    // The single path would suit the first reporter, so an empty folder shows that the counts are
    // checked before the first target is written.
    const cli::Global global{.reporter = {ReporterKind::junit, ReporterKind::json}, .out = {file}};
    ::testing::internal::CaptureStdout();
    const auto result = emit_reports(sample(), global);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ExitCode::usage);
    EXPECT_TRUE(entries(scratch.path()).empty());
}

// One out and no reporter is not treated as a partial pairing: the default target is used and the
// path is never created.
TEST(EmitReportsTest, WithoutReportersOutsAreIgnored) {
    ScratchDir scratch;
    const cli::Global global{.out = {scratch.path() / "ignored.json"}};
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(emit_reports(sample(), global).has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Standard output is captured into a file here, so the default is JSON.
    EXPECT_EQ(out, engine::report::JsonReporter().render(sample()).value());
    EXPECT_TRUE(entries(scratch.path()).empty());
}

TEST(ColourTest, OnlyOnATerminalWithoutEitherOptOut) {
    // The first row is the one that allows colour; each row after it changes a single input, so
    // each condition is shown to be enough to turn colour off.
    EXPECT_TRUE(colour_enabled(false, {.stdout_is_terminal = true, .no_color_set = false}));
    EXPECT_FALSE(colour_enabled(true, {.stdout_is_terminal = true, .no_color_set = false}));
    EXPECT_FALSE(colour_enabled(false, {.stdout_is_terminal = true, .no_color_set = true}));
    EXPECT_FALSE(colour_enabled(false, {.stdout_is_terminal = false, .no_color_set = false}));
}

// The two detect calls give different answers, so the environment is read on each call. It is
// shared by the whole process, so the variable is removed again before other tests run.
TEST(ColourTest, EmptyNoColorCountsAsSet) {
    ::setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(Surroundings::detect().no_color_set);
    ::unsetenv("NO_COLOR");
    EXPECT_FALSE(Surroundings::detect().no_color_set);
}

TEST(WriteReportsTest, WritesEachTargetCreatingFoldersAndNoTemporaryFiles) {
    ScratchDir scratch;
    const fs::path junit = scratch.path() / "build" / "deep" / "r.xml";
    const fs::path pretty = scratch.path() / "console.txt";
    const std::vector<OutputTarget> targets{{ReporterKind::junit, junit},
                                            {ReporterKind::pretty, pretty}};
    ASSERT_TRUE(write_reports(targets, sample(), /*colour=*/true).has_value());

    EXPECT_EQ(read_file(junit), engine::report::JunitReporter().render(sample()).value());
    // A console report in a file never carries colour codes.
    EXPECT_EQ(read_file(pretty), render_console(sample(), false));
    // The list is complete, so a leftover temporary file in any of the folders would fail the
    // comparison.
    EXPECT_EQ(entries(scratch.path()),
              (std::vector<fs::path>{scratch.path() / "build", scratch.path() / "build" / "deep",
                                     junit, pretty}));
}

TEST(WriteReportsTest, ReplacesAnExistingFileWhole) {
    ScratchDir scratch;
    const fs::path file = scratch.path() / "r.json";
    // The temporary stream closes at the end of this statement, so the old content is in place
    // before the report is written. It is far longer than the report, and overwriting without
    // truncation would leave a tail of x.
    std::ofstream(file) << std::string(100000, 'x');
    ASSERT_TRUE(write_reports({{{ReporterKind::json, file}}}, sample(), false).has_value());
    EXPECT_EQ(read_file(file), engine::report::JsonReporter().render(sample()).value());
}

// Both targets share one stream, and the expected text is the two renderings joined in target
// order with no byte added between or after them.
TEST(WriteReportsTest, StandardOutputGetsAFinalNewline) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(
        write_reports({{{ReporterKind::pretty, std::nullopt}, {ReporterKind::json, std::nullopt}}},
                      RunReport{}, /*colour=*/true)
            .has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The console text already ends with "\n": no second one.
    EXPECT_EQ(out, render_console(RunReport{}, true) +
                       engine::report::JsonReporter().render(RunReport{}).value());
}

TEST(WriteReportsTest, FolderThatCannotBeCreated) {
    ScratchDir scratch;
    // A regular file used as a folder gives ENOTDIR, whatever the user's rights. The message names
    // the folder that could not be made, not the report file.
    const fs::path blocker = scratch.path() / "file";
    std::ofstream(blocker) << "x";
    const fs::path target = blocker / "sub" / "r.xml";
    const auto result = write_reports({{{ReporterKind::junit, target}}}, sample(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ExitCode::usage);
    EXPECT_EQ(result.error().message,
              "cannot create " + (blocker / "sub").string() + ": Not a directory");
}

TEST(WriteReportsTest, FileThatCannotBeWrittenStopsLaterTargets) {
    ScratchDir scratch;
    // A name longer than any file system allows fails even for root.
    const fs::path unwritable = scratch.path() / std::string(300, 'r');
    // This target could be written, so its absence shows that targets are handled in order and
    // that the first failure ends the run.
    const fs::path later = scratch.path() / "later.json";
    const auto result = write_reports(
        {{{ReporterKind::junit, unwritable}, {ReporterKind::json, later}}}, sample(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              (CliError{"cannot write " + unwritable.string() + ": File name too long",
                        ExitCode::usage}));
    EXPECT_TRUE(entries(scratch.path()).empty());
}

TEST(WriteReportsTest, DirectoryInTheWayLeavesNoTemporaryFile) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "r.xml";
    fs::create_directory(folder);
    // An entry inside makes the folder non-empty, so a file cannot be renamed over it. The final
    // listing checks that it is untouched and that no temporary file stays beside it.
    fs::create_directory(folder / "keep");
    const auto result = write_reports({{{ReporterKind::junit, folder}}}, sample(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ExitCode::usage);
    EXPECT_TRUE(result.error().message.starts_with("cannot write " + folder.string() + ": "))
        << result.error().message;
    EXPECT_EQ(entries(scratch.path()), (std::vector<fs::path>{folder, folder / "keep"}));
}

// A link given as --out stays a link; the file it names (through further
// links, relative to each link's folder, created when missing) gets the report.
TEST(WriteReportsTest, SymbolicLinksAreFollowedAndKept) {
    ScratchDir scratch;
    fs::create_directory(scratch.path() / "real");
    const std::string expected = engine::report::JsonReporter().render(sample()).value();
    struct Case {
        std::string name;
        // Order matters: the first link is the one passed as the output path.
        std::vector<std::pair<std::string, std::string>> links;  // link → what it names
        std::string written;                                     // the file that gets the report
    };
    // A relative target counts from the link's own folder: sub/d.json names ../real/d.json, which
    // is real/d.json in the scratch folder. The chain needs two steps, c.json to c2.json to
    // real/c.json.
    const std::vector<Case> cases{
        {"relative", {{"r.json", "real/r.json"}}, "real/r.json"},
        {"absolute", {{"a.json", (scratch.path() / "real/a.json").string()}}, "real/a.json"},
        {"chain", {{"c.json", "c2.json"}, {"c2.json", "real/c.json"}}, "real/c.json"},
        {"from a sub-folder", {{"sub/d.json", "../real/d.json"}}, "real/d.json"},
    };
    fs::create_directory(scratch.path() / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& folder = scratch.path();
        for (const auto& [link, target] : c.links)
            fs::create_symlink(target, folder / link);
        const fs::path out = folder / c.links.front().first;
        // The file exists with other content, so the check below proves that it was replaced and
        // not just created.
        std::ofstream(scratch.path() / c.written) << "old";
        ASSERT_TRUE(write_reports({{{ReporterKind::json, out}}}, sample(), false).has_value());
        // is_symlink looks at the link itself, so it turns false if a regular file was renamed
        // over the link.
        for (const auto& [link, target] : c.links)
            EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
        EXPECT_EQ(read_file(scratch.path() / c.written), expected);
    }
    // A link to a file not there yet creates it; a circle of links is refused.
    fs::create_symlink("real/new.json", scratch.path() / "dangling");
    ASSERT_TRUE(
        write_reports({{{ReporterKind::json, scratch.path() / "dangling"}}}, sample(), false)
            .has_value());
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "dangling"));
    EXPECT_EQ(read_file(scratch.path() / "real/new.json"), expected);
    // A symbolic link can be made before its target exists, which lets the two name each other.
    // The error must carry the path that was passed in, and the links must survive.
    fs::create_symlink("loop2", scratch.path() / "loop1");
    fs::create_symlink("loop1", scratch.path() / "loop2");
    const auto looped =
        write_reports({{{ReporterKind::json, scratch.path() / "loop1"}}}, sample(), false);
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error(), (CliError{"cannot write " + (scratch.path() / "loop1").string() +
                                            ": Too many levels of symbolic links",
                                        ExitCode::usage}));
    EXPECT_TRUE(fs::is_symlink(scratch.path() / "loop1"));
}

// A FIFO (directly or through a link) is written into, not replaced: the
// reader on its other end gets the report.
TEST(WriteReportsTest, AFifoIsWrittenInPlace) {
    ScratchDir scratch;
    const fs::path fifo = scratch.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe", scratch.path() / "to-pipe");
    const std::string expected = engine::report::JsonReporter().render(sample()).value();
    for (const fs::path& out : {fifo, scratch.path() / "to-pipe"}) {
        SCOPED_TRACE(out.string());
        // Non-blocking, so a writer that never opens the FIFO cannot hang the test.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        // The read end is already open, so opening for writing does not block. Nothing reads until
        // this call returns, so the report has to fit into the pipe's buffer; keep the sample
        // small.
        ASSERT_TRUE(write_reports({{{ReporterKind::json, out}}}, sample(), false).has_value());
        // The 16 spare bytes let surplus output show up as a longer result instead of being cut
        // off unseen.
        std::string got(expected.size() + 16, '\0');
        const ssize_t n = ::read(reader, got.data(), got.size());
        ::close(reader);
        ASSERT_GE(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    }
    EXPECT_EQ(entries(scratch.path()), (std::vector<fs::path>{fifo, scratch.path() / "to-pipe"}));
}

// A device is written, never replaced. The device is the test's own node for
// the null device, so a regression can only replace that node, never /dev/null.
TEST(WriteReportsTest, ADeviceIsWrittenInPlace) {
    ScratchDir scratch;
    const fs::path device = scratch.path() / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    // Making the node can succeed where opening it is refused, for example on a mount without
    // device support, so this is tried before the real check.
    if (const int fd = ::open(device.c_str(), O_WRONLY); fd < 0) {
        GTEST_SKIP() << "device nodes cannot be opened here: " << std::strerror(errno);
    } else {
        ::close(fd);
    }
    // The null device discards what it gets, so only success and the kind of node can be checked.
    ASSERT_TRUE(write_reports({{{ReporterKind::junit, device}}}, sample(), false).has_value());
    EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
    EXPECT_EQ(entries(scratch.path()), (std::vector<fs::path>{device}));
}

}  // namespace
}  // namespace quorvel::runner::output

namespace quorvel::runner::output {
namespace {

namespace fs = std::filesystem;
using cli::ReporterKind;
using engine::report::RunReport;

// Bytes from a response or a variable that are not UTF-8 reach every
// renderer as U+FFFD, whichever text of the model holds them.
TEST(WriteReportsTest, TextsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
    using namespace engine::report;
    const std::string bad = "a\xff\xc3(b";  // a stray byte and a cut-off sequence
    const RunReport run{
        .name = bad,
        .suites = {{.name = bad,
                    .cases = {{.name = bad,
                               .classname = bad,
                               .outcome = Errored{bad, bad},
                               .system_out = bad,
                               .properties = {{bad, bad}}},
                              {.name = "s", .outcome = Skipped{bad}}},
                    .properties = {{"k", bad}}}},
        .specs = {{.id = bad, .location = bad, .kind = "openapi", .version = bad}},
        .drift = {{.spec = bad, .rule = bad, .operation = bad, .field = bad, .message = bad}}};
    // ff is replaced on its own. c3 announces a second byte, but an opening bracket follows, so c3
    // alone is replaced and the bracket stays: two ef bf bd sequences in all.
    const std::string good = "a\xef\xbf\xbd\xef\xbf\xbd(b";

    const RunReport valid = with_valid_text(run);
    EXPECT_EQ(valid.suites[0].cases[0].name, good);
    EXPECT_EQ(std::get<Errored>(valid.suites[0].cases[0].outcome).detail, good);
    EXPECT_EQ(valid.suites[0].cases[0].properties.begin()->first, good);
    EXPECT_EQ(std::get<Skipped>(valid.suites[0].cases[1].outcome).reason, good);
    EXPECT_EQ(valid.drift[0].field, good);
    EXPECT_EQ(valid.specs[0].version, good);

    ScratchDir scratch;
    const fs::path json = scratch.path() / "r.json";
    const fs::path junit = scratch.path() / "r.xml";
    const fs::path pretty = scratch.path() / "r.txt";
    ASSERT_TRUE(write_reports({{{ReporterKind::json, json},
                                {ReporterKind::junit, junit},
                                {ReporterKind::pretty, pretty}}},
                              run, false)
                    .has_value());
    // The stage was given run, yet each file must equal the rendering of valid, so the repair
    // happens before the text reaches a renderer.
    EXPECT_EQ(read_file(json), JsonReporter().render(valid).value());
    EXPECT_EQ(read_file(junit), JunitReporter().render(valid).value());
    EXPECT_EQ(read_file(pretty), render_console(valid, false));
    EXPECT_NE(read_file(pretty).find(good), std::string::npos);
}

// The report's suites are packed, so one is changed by replacing it.
void change_first_suite(engine::report::RunReport& run,
                        const std::function<void(engine::report::ReportSuite&)>& change) {
    // Works on a copy and stores it back at index 0, so the report must already have a suite.
    engine::report::ReportSuite suite = run.suites[0];
    change(suite);
    run.suites.replace(0, suite);
}

// The check that spares the copy must look at every text the repair does.
TEST(WriteReportsTest, ATextThatIsNotUtf8AnywhereIsNoticed) {
    using namespace engine::report;
    const std::string bad = "\xff";
    // The case order is used below: index 0 is the failure, 1 the error and 2 the skip.
    const RunReport clean{.name = "r",
                          .suites = {{.name = "s",
                                      .cases = {{.name = "c", .outcome = Failed{"m", "d"}},
                                                {.name = "e", .outcome = Errored{"m", "d"}},
                                                {.name = "k", .outcome = Skipped{"why"}}},
                                      .properties = {{"k", "v"}}}},
                          .specs = {{.id = "i", .location = "l", .kind = "openapi"}},
                          .drift = {{.spec = "s", .rule = "r", .operation = "o"}}};
    // Without this, a check that rejects everything would pass the loop below.
    EXPECT_TRUE(has_valid_text(clean));
    // Each entry spoils a single text, property keys included. A text field added to the report
    // model needs its own entry here, or a check that skips it goes unnoticed.
    const std::vector<std::function<void(RunReport&)>> spoilers{
        [&](RunReport& r) { r.name = bad; },
        [&](RunReport& r) { change_first_suite(r, [&](ReportSuite& s) { s.name = bad; }); },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.properties = {{bad, "v"}}; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.properties = {{"k", bad}}; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[0].name = bad; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[0].classname = bad; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[0].system_out = bad; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[0].properties = {{"k", bad}}; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[0].outcome = Failed{bad, "d"}; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[1].outcome = Errored{"m", bad}; });
        },
        [&](RunReport& r) {
            change_first_suite(r, [&](ReportSuite& s) { s.cases[2].outcome = Skipped{bad}; });
        },
        [&](RunReport& r) { r.specs[0].id = bad; },
        [&](RunReport& r) { r.specs[0].location = bad; },
        [&](RunReport& r) { r.specs[0].kind = bad; },
        [&](RunReport& r) { r.specs[0].version = bad; },
        [&](RunReport& r) { r.drift[0].spec = bad; },
        [&](RunReport& r) { r.drift[0].rule = bad; },
        [&](RunReport& r) { r.drift[0].operation = bad; },
        [&](RunReport& r) { r.drift[0].field = bad; },
        [&](RunReport& r) { r.drift[0].message = bad; },
    };
    for (std::size_t i = 0; i < spoilers.size(); ++i) {
        // A fresh copy each time: bad bytes left from an earlier entry would hide a field that the
        // check overlooks.
        RunReport spoiled = clean;
        spoilers[i](spoiled);
        EXPECT_FALSE(has_valid_text(spoiled)) << "spoiler " << i;
        EXPECT_TRUE(has_valid_text(with_valid_text(spoiled))) << "spoiler " << i;
    }
}

// A report of many pieces arrives whole through the temporary name, and a
// piece that cannot be written fails the stage with the file's error.
TEST(WriteReportsTest, AStreamedJsonReportIsWrittenWholeOrFails) {
    using namespace engine::report;
    RunReport run{.name = "long"};
    ReportSuite suite{.name = "s"};
    // The names alone come to 2000 * 64 = 128000 bytes.
    for (int i = 0; i < 2000; ++i)
        suite.cases.push_back({.name = std::string(64, 'c'), .outcome = Passed{}});
    run.suites.push_back(std::move(suite));

    ScratchDir scratch;
    const fs::path file = scratch.path() / "r.json";
    ASSERT_TRUE(write_reports({{{ReporterKind::json, file}}}, run, false).has_value());
    EXPECT_EQ(read_file(file), JsonReporter().render(run).value());
    EXPECT_EQ(entries(scratch.path()), std::vector<fs::path>{file});

    // /dev/full opens normally and then refuses each write with ENOSPC, so the error has to come
    // from writing, not from opening.
    const auto full = write_reports({{{ReporterKind::json, fs::path("/dev/full")}}}, run, false);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(),
              (CliError{"cannot write /dev/full: No space left on device", ExitCode::usage}));
}

TEST(RedactAndTruncateTest, RedactsOnRawBytesThenRepairsThenCuts) {
    const std::vector<std::string> secrets{"s\xffs"};
    // The secret holds a byte that is not UTF-8. Repairing first would turn it into ef bf bd and
    // the secret would no longer match, so redaction comes first; the lone fe is repaired
    // afterwards.
    EXPECT_EQ(redact_and_truncate("x s\xffs y \xfe", secrets, 8192), "x <redacted> y \xef\xbf\xbd");
    // Ten bad bytes become 10 * 3 = 30 bytes. The limit of 7 falls inside the third character, so
    // the cut moves back to 6, and 30 - 6 = 24 bytes are reported as truncated.
    const std::string cut = redact_and_truncate(std::string(10, '\xff'), {}, 7);
    EXPECT_EQ(cut, "\xef\xbf\xbd\xef\xbf\xbd…\n[24 more bytes truncated]");
}

}  // namespace
}  // namespace quorvel::runner::output

namespace quorvel::runner::output {
namespace {

// A report nobody received must not pass the CI job: the stage fails like an
// unwritable file.
TEST(WriteReportsDeathTest, AFullStandardOutputFailsTheCommand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Standard output is redirected in the child only. _Exit does not flush stdio buffers, so
    // write_reports itself must flush and notice the failure before it returns. Code 90 means the
    // setup failed and 0 that the loss went unnoticed; the expected 2 is ExitCode::usage, and the
    // dash in the message stands for standard output.
    EXPECT_EXIT(
        {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) std::_Exit(90);
            auto written = write_reports({{{cli::ReporterKind::json, std::nullopt}}},
                                         engine::report::RunReport{}, false);
            if (written) std::_Exit(0);
            std::fprintf(stderr, "%s", written.error().message.c_str());
            std::_Exit(std::to_underlying(written.error().code));
        },
        ::testing::ExitedWithCode(2), "^cannot write -: No space left on device$");
}

}  // namespace
}  // namespace quorvel::runner::output
