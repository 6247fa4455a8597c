#pragma once
// Data files for `run chain --data`: each row of a .csv, .tsv, .json (an
// array of objects) or .jsonl file (one object a line) runs the chain once.
// Rows are checked against the chain's declared inputs before anything is
// sent. Every failure here is an input error (exit status 2).
//
// In every message, the path is the text exactly as typed on the command line.

#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/runner/outcome/exit_code.hpp"

namespace quorvel::runner::run {

// What the checks read of one of the chain's input nodes.
struct DeclaredInput {
    std::string name;  // the variable the input sets
    std::optional<std::string> default_value;
    bool required = false;
    friend bool operator==(const DeclaredInput&, const DeclaredInput&) = default;
};

struct DataRow {
    // The row's `name` column when present, else its `id` column; none when the
    // column found is empty or the row has neither.
    std::optional<std::string> label;
    std::size_t number = 0;  // position in the file's rows, from 1
    // Column name → text, the variables the row binds. A column the row does
    // not supply is absent.
    engine::VariableMap values;
    friend bool operator==(const DataRow&, const DataRow&) = default;
};

// The largest data file read: far more rows than a run would go through,
// and a bound on what a file that never ends (a device) could cost. A data
// file must also be a regular file.
inline constexpr std::size_t kMaxDataFileBytes = std::size_t{64} << 20;

struct DataFileError {
    static constexpr ExitCode kExitCode = ExitCode::usage;
    std::string message;
    friend bool operator==(const DataFileError&, const DataFileError&) = default;
};

// Reads the rows of the file (reader chosen by its extension, ignoring ASCII
// case), then refuses columns that name no declared input, required inputs
// that no column and no --var supply, and a file without rows, in that order.
[[nodiscard]] std::expected<std::vector<DataRow>, DataFileError> load_data_rows(
    std::string_view path, std::span<const DeclaredInput> inputs, const engine::VariableMap& vars);

// The rows of a delimited file with a header row: fields trimmed of white
// space, double-quote quoting, a leading byte-order mark and CRLF line ends
// accepted. An empty field or the field \N leaves its column out of the row;
// of two equal headers the later column wins.
[[nodiscard]] std::expected<std::vector<engine::VariableMap>, DataFileError> read_delimited_rows(
    std::string_view path, char delimiter);

// The row of one JSON object: strings as they are, null members left out,
// everything else as compact JSON text. `label` names the source in the error
// for a value that is not an object.
[[nodiscard]] std::expected<engine::VariableMap, DataFileError> read_json_rows(
    std::string_view label, const nlohmann::ordered_json& value);

// Without --data: every required input without a default must be in `supplied`.
[[nodiscard]] std::expected<void, DataFileError> check_required_inputs(
    std::span<const DeclaredInput> inputs, const engine::VariableMap& supplied);

// Each name between single quotes, in the same order.
std::vector<std::string> quote_names(std::span<const std::string> names);

}  // namespace quorvel::runner::run
