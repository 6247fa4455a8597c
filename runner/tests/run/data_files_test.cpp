/*
 * Tests reading --data files in CSV, TSV, JSON and JSON Lines form into numbered rows, and the
 * checks for required and undeclared inputs. Most tests are tables: the fixture writes a case's
 * bytes to a fresh temporary folder, load_data_rows reads the file back, and the rows or the whole
 * error message are compared. The file name in a case matters, because its extension selects the
 * format. The last tests call the required check and the JSON helpers directly and need no folder.
 */
#include "run/data_files.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::runner::run {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<DataRow>;

// GoogleTest builds a new fixture object for each test, so each test gets its own folder and file
// names cannot clash between tests.
class DataFiles : public ::testing::Test {
  protected:
    DataFiles() {
        // mkdtemp replaces the trailing X characters in place, so it needs a writable string;
        // afterwards the string holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "quorvel-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        folder_ = pattern;
    }
    ~DataFiles() override {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Binary mode and an explicit length put the bytes on disk unchanged, including line endings
    // and invalid UTF-8. The checks use EXPECT because ASSERT returns without a value and does not
    // compile in a function that returns a string.
    std::string write(const std::string& name, std::string_view bytes) {
        const auto path = folder_ / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path.string();
    }

    // Replaces "{path}" in an expected message with the file's path.
    static std::string with_path(std::string text, const std::string& path) {
        // The 6 is the length of "{path}". The search restarts from the beginning after each
        // replacement, so it ends only if the path itself does not contain the placeholder.
        for (auto at = text.find("{path}"); at != std::string::npos; at = text.find("{path}")) {
            text.replace(at, 6, path);
        }
        return text;
    }

    fs::path folder_;
};

// Optional inputs without defaults keep the required check out of cases that are about something
// else.
std::vector<DeclaredInput> optional_inputs(std::initializer_list<const char*> names) {
    std::vector<DeclaredInput> inputs;
    for (const char* name : names)
        inputs.push_back({name, std::nullopt, false});
    return inputs;
}

// Takes the number first, while DataRow stores the label first. A field expected to be absent is
// left out of the values, not given as an empty string.
DataRow row(std::size_t number, std::optional<std::string> label, engine::VariableMap values) {
    return DataRow{std::move(label), number, std::move(values)};
}

struct RowsCase {
    // Serves as the file name, and so selects the format, as well as the label in failure
    // messages.
    std::string name;
    std::string content;
    std::vector<DeclaredInput> inputs;
    Rows rows;
};

// An empty field, a quoted empty field and \N all mean "no value" in CSV, and so does null in
// JSON, while an empty JSON string is kept. With a repeated header the last field that has a value
// wins: "1,2" gives 2, but "1," gives 1. Row numbers count records, so blank lines do not use one
// up.
TEST_F(DataFiles, FilesGiveTheirRows) {
    // In the unicode case this letter stands between a no-break space and an ideographic space.
    // Both must go, so trimming has to know more than ASCII blanks.
    const std::string e_acute = "\xC3\xA9";
    // The quoted case also covers a leading byte order mark, doubled quotes, a line break inside
    // quotes, and text after a closing quote, where "x"y gives xy. The wide numbers lie just
    // outside what fits: 18446744073709551616 is one above the largest unsigned 64-bit integer,
    // -9223372036854775809 is one below the smallest signed one, and 1e-400 would become zero as a
    // double. They keep their written digits, whereas 1.50 inside an array fits a double and is
    // written as 1.5.
    const RowsCase cases[] = {
        {"trim.csv",
         "name , id,x\n alice , 1 ,  hello there \n",
         optional_inputs({"name", "id", "x"}),
         {row(1, "alice", {{"name", "alice"}, {"id", "1"}, {"x", "hello there"}})}},
        {"quoted.csv",
         "\xEF\xBB\xBFx,y\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n\"multi\nline\" ,2\r\n\"\"\"\",\"x\"y\n",
         optional_inputs({"x", "y"}),
         {row(1, {}, {{"x", "a,b"}, {"y", "say \"hi\""}}),
          row(2, {}, {{"x", "multi\nline"}, {"y", "2"}}), row(3, {}, {{"x", "\""}, {"y", "xy"}})}},
        {"empty-fields.csv",
         "x,y\n,1\n\\N,2\n  ,3\n \\N ,\"\"\n",
         optional_inputs({"x", "y"}),
         {row(1, {}, {{"y", "1"}}), row(2, {}, {{"y", "2"}}), row(3, {}, {{"y", "3"}}),
          row(4, {}, {})}},
        {"same-header.csv",
         "x,x\n1,2\n1,\n",
         optional_inputs({"x"}),
         {row(1, {}, {{"x", "2"}}), row(2, {}, {{"x", "1"}})}},
        // An empty name field is absent, so the id gives the label.
        {"label.csv",
         "name,id\n,x\nn,y\n",
         optional_inputs({"name", "id"}),
         {row(1, "x", {{"id", "x"}}), row(2, "n", {{"name", "n"}, {"id", "y"}})}},
        {"blank-lines.csv",
         "x\n\n1\r\n\r\n2",
         optional_inputs({"x"}),
         {row(1, {}, {{"x", "1"}}), row(2, {}, {{"x", "2"}})}},
        {"unicode.csv",
         "x\n\xC2\xA0" + e_acute + "\xE3\x80\x80\n",
         optional_inputs({"x"}),
         {row(1, {}, {{"x", e_acute}})}},
        {"tabs.tsv",
         "x\ty\n1,5\t 2 \n",
         optional_inputs({"x", "y"}),
         {row(1, {}, {{"x", "1,5"}, {"y", "2"}})}},
        {"upper.CSV", "x\n1\n", optional_inputs({"x"}), {row(1, {}, {{"x", "1"}})}},
        {"values.json",
         R"([{"id":7,"n":null,"tags":["a"],"f":2.5,"big":1e100,"small":1e-7,"one":1.0,"b":true,)"
         R"("o":{"k":[1,{"z":"q\"\n\u0001"}],"e":{}}}])",
         optional_inputs({"id", "n", "tags", "f", "big", "small", "one", "b", "o"}),
         {row(1, "7",
              {{"id", "7"},
               {"tags", R"(["a"])"},
               {"f", "2.5"},
               {"big", "1e100"},
               {"small", "1e-7"},
               {"one", "1.0"},
               {"b", "true"},
               {"o", R"({"k":[1,{"z":"q\"\n\u0001"}],"e":{}})"}})}},
        // A JSON empty string is a value: no second look at id.
        {"label.json",
         R"([{"name":"","id":"x"},{"id":"y"}])",
         optional_inputs({"name", "id"}),
         {row(1, {}, {{"name", ""}, {"id", "x"}}), row(2, "y", {{"id", "y"}})}},
        // Numbers no 64-bit integer or double holds go on as written.
        {"wide.json",
         R"([{"id":12345678901234567890123,"n":[18446744073709551616,1.50]},)"
         R"({"id":-9223372036854775809,"n":0.1000000000000000055511151231257827}])",
         optional_inputs({"id", "n"}),
         {row(1, "12345678901234567890123",
              {{"id", "12345678901234567890123"}, {"n", "[18446744073709551616,1.5]"}}),
          row(2, "-9223372036854775809",
              {{"id", "-9223372036854775809"}, {"n", "0.1000000000000000055511151231257827"}})}},
        {"wide.jsonl",
         "{\"id\": 18446744073709551616}\n{\"id\": 1e-400}\n",
         optional_inputs({"id"}),
         {row(1, "18446744073709551616", {{"id", "18446744073709551616"}}),
          row(2, "1e-400", {{"id", "1e-400"}})}},
        {"lines.jsonl",
         "{\"x\":1}\r\n\r\n   \n{\"x\":\"two\",\"name\":\"r2\"}",
         optional_inputs({"x", "name"}),
         {row(1, {}, {{"x", "1"}}), row(2, "r2", {{"x", "two"}, {"name", "r2"}})}},
    };
    for (const auto& c : cases) {
        const auto path = write(c.name, c.content);
        auto rows = load_data_rows(path, c.inputs, {});
        // The streamed part is evaluated only when the assertion fails, so error() is not called
        // on a successful result. A failure here ends the test, while a difference in the rows
        // lets the remaining cases run.
        ASSERT_TRUE(rows.has_value()) << c.name << ": " << rows.error().message;
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

struct DataErrorCase {
    std::string name;
    std::string content;
    std::vector<DeclaredInput> inputs;
    // Stands for --var values. They can satisfy a required input, so that a case gets past that
    // check and reaches a later error.
    engine::VariableMap vars;
    std::string message;  // "{path}" stands for the path
};

// The extension is checked before the content: rows.txt holds valid CSV and is still refused. A
// file called just ".csv" has no extension by the rules of std::filesystem, so its message shows
// '.' like that of "rows". Column and input names are listed in sorted order, not file order: b,a
// is reported as 'a', 'b'.
TEST_F(DataFiles, BadFilesAndMissingInputsGiveExactMessages) {
    // Used with and without a value for "x". An empty file without one fails on the missing input;
    // with x=1 the same file gets as far as "no rows".
    const std::vector<DeclaredInput> required_x = {{"x", std::nullopt, true}};
    const std::vector<DeclaredInput> required_x_with_default = {{"x", "d", true}};
    const DataErrorCase cases[] = {
        {"rows.txt",
         "x\n1\n",
         {},
         {},
         "--data: don't know how to read '.txt' \u2014 expected .csv, .tsv, .json or .jsonl"},
        {"rows",
         "x\n1\n",
         {},
         {},
         "--data: don't know how to read '.' \u2014 expected .csv, .tsv, .json or .jsonl"},
        {".csv",
         "x\n1\n",
         {},
         {},
         "--data: don't know how to read '.' \u2014 expected .csv, .tsv, .json or .jsonl"},
        {"short.csv",
         "x,y\n1,2\n3\n",
         optional_inputs({"x", "y"}),
         {},
         "--data {path} row 2: the record has 1 field, but the header has 2"},
        {"long.csv",
         "x\n\n1,2\n",
         optional_inputs({"x"}),
         {},
         "--data {path} row 1: the record has 2 fields, but the header has 1"},
        {"binary.csv",
         "x\nok\n\xFF\n",
         optional_inputs({"x"}),
         {},
         "--data {path} row 2: field 1 is not valid UTF-8"},
        {"binary-header.csv",
         "x,\xFF\n1,2\n",
         optional_inputs({"x"}),
         {},
         "--data {path}: field 2 is not valid UTF-8"},
        {"open-quote.csv",
         "x\n\"abc\n1\n",
         optional_inputs({"x"}),
         {},
         "--data {path} row 1: a quoted field is not closed before the end of the file"},
        // Empty and header-only files: the required check comes before "no rows".
        {"empty.csv",
         "",
         required_x,
         {},
         "required chain input(s) 'x' have no value \u2014 supply a column in {path} or --var"},
        {"empty2.csv", "", required_x, {{"x", "1"}}, "--data {path}: no rows"},
        {"header-only.csv", "x\n", required_x, {{"x", "1"}}, "--data {path}: no rows"},
        {"object.json", R"({"x":1})", {}, {}, "--data {path}: expected an array of objects"},
        {"scalar-row.json",
         R"([{"x":1},2])",
         optional_inputs({"x"}),
         {},
         "--data {path}: every row must be an object"},
        {"broken.json",
         "[{\"x\": tru}]",
         {},
         {},
         "--data {path}: parse error at line 1, column 11: syntax error while parsing value - "
         "invalid literal"},
        {"utf8.json", "[\"\xFF\"]", {}, {}, "--data {path}: stream did not contain valid UTF-8"},
        {"none.json", "[]", {}, {}, "--data {path}: no rows"},
        {"broken.jsonl",
         "{\"x\":1}\n\n{\"secret-ish text\n",
         optional_inputs({"x"}),
         {},
         "--data {path} line 3: parse error at line 1, column 18: syntax error while parsing "
         "object key - invalid string: missing closing quote; expected string literal"},
        {"array-line.jsonl",
         "{\"x\":1}\n[1]\n",
         optional_inputs({"x"}),
         {},
         "--data {path}: every row must be an object"},
        {"blank.jsonl", "\n  \n\r\n", {}, {}, "--data {path}: no rows"},
        {"undeclared.csv",
         "x,b,a\n1,2,3\n",
         {{"x"}, {"w"}},
         {},
         "--data {path}: column(s) 'a', 'b' name no input this chain declares.\n"
         "  declared inputs: w, x\n\nAdd an `input` node for the column, or fix the header."},
        {"no-inputs.csv",
         "x\n1\n",
         {},
         {},
         "--data {path}: column(s) 'x' name no input this chain declares.\n"
         "  declared inputs: (none)\n\nAdd an `input` node for the column, or fix the header."},
        // A column that is empty in every row supplies nothing and is not reported.
        {"ghost.csv",
         "x,ghost\n1,\n",
         {{"x"}, {"ghost", std::nullopt, true}},
         {},
         "required chain input(s) 'ghost' have no value \u2014 supply a column in {path} or "
         "--var"},
        // With --data, a default does not count.
        {"default.csv",
         "y\n1\n",
         {{"y"}, {"x", "d", true}, {"z", std::nullopt, true}},
         {},
         "required chain input(s) 'x', 'z' have no value \u2014 supply a column in {path} or "
         "--var"},
    };
    for (const auto& c : cases) {
        const auto path = write(c.name, c.content);
        auto rows = load_data_rows(path, c.inputs, c.vars);
        ASSERT_FALSE(rows.has_value()) << c.name;
        // The path is filled in here because the temporary folder has a different name on each
        // run.
        EXPECT_EQ(rows.error().message, with_path(c.message, path)) << c.name;
    }
}

TEST_F(DataFiles, AMissingFileNamesThePathAsTyped) {
    // The file is never written, so the system's own error text is expected after the path.
    const std::string path = (folder_ / "missing.csv").string();
    auto rows = load_data_rows(path, {}, {});
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().message, "--data " + path + ": No such file or directory");
    // The exit code belongs to the error type and not to a single error, so all data file errors
    // share it.
    EXPECT_EQ(DataFileError::kExitCode, ExitCode::usage);
}

TEST_F(DataFiles, OnlyRegularFilesWithinTheCapAreRead) {
    // None of these ends on its own: each would be read until memory ran out
    // (or, for the FIFO, wait for a writer for ever).
    const std::string zero = (folder_ / "zero.jsonl").string();
    // The link itself is harmless to inspect; the check has to look at its target, which is a
    // character device.
    fs::create_symlink("/dev/zero", zero);
    const std::string fifo = (folder_ / "fifo.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (folder_ / "sparse.tsv").string();
    // Growing an empty file by resizing gives the smallest size that must be refused, one byte
    // over the cap, without writing 64 MiB.
    fs::resize_file(write("sparse.tsv", ""), kMaxDataFileBytes + 1);  // takes no disk
    const std::pair<std::string, std::string> cases[] = {
        {zero, "not a regular file"},
        {fifo, "not a regular file"},
        {sparse, "file is larger than 64 MiB"},
    };
    for (const auto& [path, text] : cases) {
        // All three names have supported extensions, so the refusal comes from the kind or size of
        // the file and not from its name.
        auto rows = load_data_rows(path, optional_inputs({"x"}), {});
        ASSERT_FALSE(rows.has_value()) << path;
        EXPECT_EQ(rows.error().message, "--data " + path + ": " + text);
    }
}

TEST_F(DataFiles, VarsAndColumnsSupplyRequiredInputs) {
    // Both inputs are required, and "y" has a default that does not count once a data file is
    // used. The variable is what lets this load succeed.
    const std::vector<DeclaredInput> inputs = {{"x", std::nullopt, true}, {"y", "d", true}};
    const auto path = write("ok.csv", "x\n1\n");
    auto rows = load_data_rows(path, inputs, {{"y", "from-var"}});
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // The row holds just what the file supplied. The value of "y" is used for the check and is not
    // added to the row.
    EXPECT_EQ(*rows, Rows{row(1, {}, {{"x", "1"}})});
}

// Without a data file a default does satisfy a required input. In the second call "b" and "e" are
// reported, in declaration order; "a" has a value and "c" is optional.
TEST(CheckRequiredInputs, ADefaultCountsWithoutData) {
    const std::vector<DeclaredInput> inputs = {{"a", "d", true},
                                               {"b", std::nullopt, true},
                                               {"c", std::nullopt, false},
                                               {"e", std::nullopt, true}};
    EXPECT_TRUE(check_required_inputs(inputs, {{"b", "1"}, {"e", "2"}}).has_value());
    auto missing = check_required_inputs(inputs, {{"a", "1"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message,
              "required chain input(s) 'b', 'e' have no default and no value \u2014 supply --var "
              "or --data");
}

TEST(JsonRows, DeepNestingIsWrittenWithoutRecursion) {
    // Deep enough that a writer using one call per nesting level would risk running out of stack,
    // so a return to recursion would probably crash here instead of failing a comparison.
    constexpr int kDepth = 200000;
    const std::string nested = std::string(kDepth, '[') + std::string(kDepth, ']');
    auto parsed = engine::text::parse_json("{\"deep\":" + nested + "}");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // One object goes in and one map of texts comes out. The array under "deep" is written back as
    // compact JSON, so it must equal the 400000 brackets it was parsed from.
    auto values = read_json_rows("x.json", *parsed);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->at("deep"), nested);
}

// The text has the fewest digits that read back as the same double, and whole numbers keep ".0" so
// that they still look like floating point. The table sits on both sides of the change of
// notation: 1e15 is written out but 1e16 gets an exponent, and 0.00001 is written out but 1e-6 is
// not. The smallest subnormal and the largest finite double mark the ends of the range.
TEST(JsonText, NumbersUseTheShortestRoundTripForm) {
    const std::pair<double, std::string> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {-42.0, "-42.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e100, "1e100"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    // Texts are compared, not numbers, which is what tells -0.0 from 0.0: as doubles the two are
    // equal.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(engine::text::format_double(value), text) << text;
}

}  // namespace
}  // namespace quorvel::runner::run
