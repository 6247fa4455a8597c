/*
 * Loads a workspace from its root folder: collections come from the root itself, the other records
 * from sub-folders of the config folder. Only an unusable root makes load() fail; trouble with a
 * single file is added to the shared issue list and loading goes on, so a caller has to ask
 * has_load_errors() to learn of it. Sorting comes last and follows two rules: chains and API
 * providers ignore case, auth providers and route matchers go by bytes.
 */
#include <algorithm>
#include <numeric>
#include <system_error>

#include "load/folder_loading.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/layout/layout.hpp"

namespace quorvel::workspace {
namespace {

// In byte order capitals come before small letters, so "Zed" sorts before "alpha". Being stable,
// it keeps records with equal names in the path order they were read in.
template <class R>
void sort_by_name_bytes(std::vector<R>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const R& a, const R& b) { return a.name < b.name; });
}

// Loads every file of one `.quorvel` sub-folder with `load_one`, which gives
// the record with its warnings, or the error text.
template <class R, class LoadOne>
std::vector<R> load_folder(const std::filesystem::path& root, std::string_view name,
                           std::vector<LoadIssue>& issues, LoadOne load_one) {
    std::vector<R> out;
    for (auto& file : load::read_yaml_files(layout::sub_dir(root, name), issues)) {
        auto loaded = load_one(file.text);
        if (!loaded) {
            issues.push_back({file.path, loaded.error().display(), true});
            continue;
        }
        // Some loaders give a wrapper of record and warnings, others the bare record, and the
        // presence of a `warnings` member decides at compile time. A record type with a member of
        // that name would be mistaken for the wrapper.
        if constexpr (requires { loaded->warnings; }) {
            load::record_warnings(file.path, loaded->warnings, issues);
            out.push_back(std::move(loaded->record));
        } else {
            out.push_back(std::move(*loaded));
        }
    }
    return out;
}

}  // namespace

std::expected<Workspace, WorkspaceError> Workspace::load(const std::filesystem::path& root) {
    std::error_code ec;
    // A missing path, a plain file and a failed status query all end here with the same error, as
    // the detail in ec is not passed on.
    if (!std::filesystem::is_directory(root, ec)) {
        return std::unexpected(WorkspaceError::io(
            root, IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                          "not a directory"}));
    }
    // Makes the root absolute and resolves symbolic links, so the paths built from it below do not
    // depend on the current directory.
    auto canonical = std::filesystem::canonical(root, ec);
    if (ec) return std::unexpected(WorkspaceError::io(root, IoError::of(ec)));

    Workspace ws;
    // Has to be set before the loaders below, which all start from it.
    ws.root = canonical;
    ws.collections = load::load_collections(ws.root, ws.issues);
    ws.chains = load_folder<schema::Chain>(
        ws.root, "chains", ws.issues, [](std::string_view t) { return schema::load_chain(t); });
    ws.auth_providers = load_folder<schema::AuthProvider>(
        ws.root, "auth", ws.issues,
        [](std::string_view t) { return schema::read_record_from_text<schema::AuthProvider>(t); });
    ws.route_matchers = load_folder<schema::RouteMatcher>(
        ws.root, "route-matchers", ws.issues,
        [](std::string_view t) { return schema::read_record_from_text<schema::RouteMatcher>(t); });
    ws.api_providers = load_folder<schema::ApiProvider>(
        ws.root, "providers", ws.issues,
        [](std::string_view t) { return schema::load_api_provider(t); });

    for (auto& file : load::read_yaml_files(layout::sub_dir(ws.root, "overlays"), ws.issues)) {
        // The stem becomes the key that overlays_for() looks up: "shop.yaml" is stored as "shop".
        const std::string stem = file.path.stem().string();
        // A file whose stem cannot serve as a text key is passed over without an issue.
        if (stem.empty() || !engine::text::is_valid_utf8(stem)) continue;
        auto loaded = schema::load_overlays(file.text);
        if (!loaded) {
            ws.issues.push_back({file.path, loaded.error().display(), true});
            continue;
        }
        load::record_warnings(file.path, loaded->warnings, ws.issues);
        // "shop.yaml" and "shop.yml" share a stem. Files arrive sorted by path, so the .yml one
        // comes second and replaces the other.
        ws.overlays.insert_or_assign(stem, std::move(loaded->record));
    }

    // The return type is spelled out because a deduced one would copy the string on every call.
    const auto name = [](const auto& record) -> const std::string& { return record.name; };
    load::sort_by_name_ignoring_case(ws.chains, name);
    load::sort_by_name_ignoring_case(ws.api_providers, name);
    sort_by_name_bytes(ws.auth_providers);
    sort_by_name_bytes(ws.route_matchers);
    return ws;
}

bool Workspace::has_load_errors() const {
    // Warnings alone do not count, and an empty list gives false.
    return std::any_of(issues.begin(), issues.end(), [](const LoadIssue& i) { return i.is_error; });
}

std::string LoadIssue::display() const {
    return engine::text::decode_utf8_lossy(path.string()) + ": " + message;
}

}  // namespace quorvel::workspace
