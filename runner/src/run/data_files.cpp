/*
 * Turns a data file into numbered, labelled rows of column text and refuses a file that does not
 * fit the chain's inputs. load_data_rows leads: the extension picks a reader, the reader yields
 * one map per row in which a missing value is an absent key, and the checks then look only at
 * those keys. Numbers and labels are added last, once the file has passed. Errors travel back as
 * DataFileError, and the first failing step ends the work. check_required_inputs stands apart and
 * works from supplied values alone, without a file.
 */
#include "run/data_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/workspace/text/utf8.hpp"
#include "run/delimited_reader.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::run {
namespace {

using Json = nlohmann::ordered_json;

// Returning the bare std::unexpected lets functions with different value types share this one
// helper.
std::unexpected<DataFileError> fail(std::string message) {
    return std::unexpected(DataFileError{std::move(message)});
}

// The extension of the last path component, ASCII-lower-cased; empty for a
// name without a dot, a name whose only dot leads it, or one that is not UTF-8.
std::string extension_of(std::string_view path) {
    // Only the last component is searched, so the dot in "v1.2/rows" is not taken for an
    // extension. "out/Rows.CSV" gives "csv", while ".csv" gives nothing because its dot is at
    // index 0.
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    // load_data_rows prints the extension in its error message, so bytes that are not UTF-8 are
    // dropped here.
    if (!engine::text::is_valid_utf8(ext)) return {};
    return engine::text::to_lower_ascii(ext);
}

// The file's bytes: a regular file no larger than the cap (a device or a pipe
// may never end).
[[nodiscard]] std::expected<std::string, DataFileError> read_bytes(std::string_view path) {
    auto bytes = engine::text::read_file_bytes(
        std::filesystem::path(path), {.max_bytes = kMaxDataFileBytes, .regular_only = true});
    if (!bytes) return fail(fmt::format("--data {}: {}", path, bytes.error().text));
    return std::move(*bytes);
}

// The file's text; it must be UTF-8.
[[nodiscard]] std::expected<std::string, DataFileError> read_text(std::string_view path) {
    auto bytes = read_bytes(path);
    if (!bytes) return bytes;
    if (!engine::text::is_valid_utf8(*bytes)) {
        return fail(fmt::format("--data {}: {}", path, workspace::text::kInvalidUtf8Text));
    }
    return std::move(*bytes);
}

// Parses the whole file as one value, then converts the elements in order and stops at the first
// that is not an object. An empty array is no error here; load_data_rows refuses it later.
[[nodiscard]] std::expected<std::vector<engine::VariableMap>, DataFileError> read_json_array(
    std::string_view path) {
    auto content = read_text(path);
    if (!content) return std::unexpected(std::move(content.error()));
    auto value = engine::text::parse_json_keeping_numbers(*content);
    if (!value) return fail(fmt::format("--data {}: {}", path, value.error()));
    if (!value->is_array())
        return fail(fmt::format("--data {}: expected an array of objects", path));
    std::vector<engine::VariableMap> rows;
    for (const auto& element : *value) {
        auto row = read_json_rows(path, element);
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
    return rows;
}

[[nodiscard]] std::expected<std::vector<engine::VariableMap>, DataFileError> read_json_lines(
    std::string_view path) {
    auto content = read_text(path);
    if (!content) return std::unexpected(std::move(content.error()));
    std::vector<engine::VariableMap> rows;
    std::string_view rest = *content;
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // The last line may lack a newline. It needs its own case: npos + 1 wraps to 0, so the
        // plain substr would return the same text again and the loop would not end.
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (engine::text::trim(line).empty()) continue;
        auto value = engine::text::parse_json_keeping_numbers(line);
        if (!value) return fail(fmt::format("--data {} line {}: {}", path, number, value.error()));
        auto row = read_json_rows(path, *value);
        if (!row) return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
    return rows;
}

// An empty `name` still wins over `id`: the JSON row {"name":"","id":"7"} gets no label. In a
// delimited file an empty field is left out of the row, so there the same values fall through to
// `id` and give "7".
std::optional<std::string> label_of(const engine::VariableMap& values) {
    auto it = values.find("name");
    if (it == values.end()) it = values.find("id");
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

[[nodiscard]] std::expected<void, DataFileError> refuse_undeclared_columns(
    std::string_view path, const std::vector<engine::VariableMap>& rows,
    std::span<const DeclaredInput> inputs) {
    std::set<std::string> declared;
    for (const auto& input : inputs)
        declared.insert(input.name);
    // Rows may hold different columns, so all of them are scanned before anything is reported. The
    // set names each column once, in sorted order. A column without a value in any row is in none
    // of the maps and so is not seen here.
    std::set<std::string> undeclared;
    for (const auto& row : rows) {
        for (const auto& [column, value] : row) {
            if (!declared.contains(column)) undeclared.insert(column);
        }
    }
    if (undeclared.empty()) return {};
    const std::vector<std::string> names(undeclared.begin(), undeclared.end());
    std::vector<std::string> declared_shown;
    for (const auto& name : declared)
        declared_shown.push_back(text::outside_text(name));
    const std::string declared_text =
        declared.empty() ? "(none)" : fmt::format("{}", fmt::join(declared_shown, ", "));
    return fail(fmt::format(
        "--data {}: column(s) {} name no input this chain declares.\n  declared inputs: {}\n\n"
        "Add an `input` node for the column, or fix the header.",
        path, fmt::join(quote_names(names), ", "), declared_text));
}

[[nodiscard]] std::expected<void, DataFileError> refuse_unsupplied_inputs(
    std::string_view path, const std::vector<engine::VariableMap>& rows,
    std::span<const DeclaredInput> inputs, const engine::VariableMap& vars) {
    std::vector<std::string> unsupplied;
    for (const auto& input : inputs) {
        if (!input.required || vars.contains(input.name)) continue;
        // One row with the column is enough; rows that lack it are not refused here. With no rows
        // at all this is false, so a required input without --var is reported ahead of the "no
        // rows" error.
        const bool in_a_column =
            std::any_of(rows.begin(), rows.end(),
                        [&](const engine::VariableMap& row) { return row.contains(input.name); });
        if (!in_a_column) unsupplied.push_back(input.name);
    }
    if (unsupplied.empty()) return {};
    return fail(fmt::format(
        "required chain input(s) {} have no value \u2014 supply a column in {} or --var",
        fmt::join(quote_names(unsupplied), ", "), path));
}

}  // namespace

std::expected<std::vector<DataRow>, DataFileError> load_data_rows(
    std::string_view path, std::span<const DeclaredInput> inputs, const engine::VariableMap& vars) {
    const std::string ext = extension_of(path);
    // Starts as an empty, successful result; each branch below either overwrites it or returns.
    std::expected<std::vector<engine::VariableMap>, DataFileError> rows;
    if (ext == "csv") {
        rows = read_delimited_rows(path, ',');
    } else if (ext == "tsv") {
        rows = read_delimited_rows(path, '\t');
    } else if (ext == "json") {
        rows = read_json_array(path);
    } else if (ext == "jsonl") {
        rows = read_json_lines(path);
    } else {
        return fail(fmt::format(
            "--data: don't know how to read '.{}' \u2014 expected .csv, .tsv, .json or .jsonl",
            ext));
    }
    if (!rows) return std::unexpected(std::move(rows.error()));

    if (auto ok = refuse_undeclared_columns(path, *rows, inputs); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    if (auto ok = refuse_unsupplied_inputs(path, *rows, inputs, vars); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    // Readers return an empty vector for a file that has no rows, so this one test covers all four
    // formats.
    if (rows->empty()) return fail(fmt::format("--data {}: no rows", path));

    std::vector<DataRow> numbered;
    numbered.reserve(rows->size());
    for (auto& values : *rows) {
        // The label is copied out before the next line moves the values away.
        auto label = label_of(values);
        // size() is read before push_back adds the element, so the first row gets 0 + 1 = 1 and
        // numbers match positions in the result.
        numbered.push_back(DataRow{std::move(label), numbered.size() + 1, std::move(values)});
    }
    return numbered;
}

std::expected<std::vector<engine::VariableMap>, DataFileError> read_delimited_rows(
    std::string_view path, char delimiter) {
    // Raw bytes are enough here, because the reader checks each field for UTF-8 and can name the
    // one that fails.
    auto bytes = read_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    // The reader keeps only a view, so `bytes` must stay alive and unchanged until the last record
    // is read.
    DelimitedReader reader(*bytes, delimiter);
    auto header = reader.header();
    if (!header) return fail(fmt::format("--data {}: {}", path, header.error()));
    std::vector<engine::VariableMap> rows;
    // A text without any record has no header either; it yields no rows and leaves the refusal to
    // load_data_rows.
    if (!*header) return rows;
    // Counts records after the header, not lines of the file: blank lines and line ends inside
    // quotes do not add to it.
    for (std::size_t number = 1;; ++number) {
        auto record = reader.record();
        if (!record) return fail(fmt::format("--data {} row {}: {}", path, number, record.error()));
        if (!*record) break;
        engine::VariableMap row;
        for (std::size_t i = 0; i < (*record)->size(); ++i) {
            std::string& field = (**record)[i];
            // Fields arrive trimmed, so one holding only white space counts as empty too.
            if (field.empty() || field == "\\N") continue;
            // The index is in range because record() refuses a record whose field count differs
            // from the header's. With the header "a,a", the record "1,2" binds a to 2, but "1,"
            // keeps 1, since the empty field was skipped above.
            row.insert_or_assign((**header)[i], std::move(field));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::expected<engine::VariableMap, DataFileError> read_json_rows(std::string_view label,
                                                                 const Json& value) {
    if (!value.is_object())
        return fail(fmt::format("--data {}: every row must be an object", label));
    engine::VariableMap row;
    for (const auto& [name, member] : value.items()) {
        if (member.is_null()) continue;
        // Strings are taken as they are because compact JSON would put quotes around them.
        // {"a":true,"b":null} binds a to the text "true" and leaves b out.
        row.insert_or_assign(name, member.is_string() ? member.get<std::string>()
                                                      : engine::text::compact_json(member));
    }
    return row;
}

std::expected<void, DataFileError> check_required_inputs(std::span<const DeclaredInput> inputs,
                                                         const engine::VariableMap& supplied) {
    std::vector<std::string> missing;
    for (const auto& input : inputs) {
        // Only the presence of the name is tested, so a variable supplied with an empty value
        // counts. The names are collected first, so one message lists all that are missing.
        if (input.required && !input.default_value && !supplied.contains(input.name)) {
            missing.push_back(input.name);
        }
    }
    if (missing.empty()) return {};
    return fail(fmt::format(
        "required chain input(s) {} have no default and no value \u2014 supply --var or --data",
        fmt::join(quote_names(missing), ", ")));
}

std::vector<std::string> quote_names(std::span<const std::string> names) {
    std::vector<std::string> quoted;
    quoted.reserve(names.size());
    // The quotes are added around the result, so outside_text is given the bare name.
    for (const auto& name : names)
        quoted.push_back("'" + text::outside_text(name) + "'");
    return quoted;
}

}  // namespace quorvel::runner::run
