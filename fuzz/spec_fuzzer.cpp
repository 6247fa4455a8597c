// API descriptions, small ones: read (YAML or JSON), their references
// made absolute and collected as bundling does, and reduced to contract
// shapes. A description checked against its own snapshot (its pretty JSON,
// read back the way `check contract` reads a baseline) shows no drift, and
// the shapes built from the flat tree equal those of the resolved
// description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/engine/report/drift_findings.hpp"
#include "quorvel/engine/spec/bundling.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"
#include "quorvel/engine/text/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine;
    if (size > 16384) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = spec::parse_document_text(text);
    if (!document) return 0;
    auto plain = spec::read_plain_json(text);
    if (plain && *plain != *document) __builtin_trap();
    const bool plain_json = plain.has_value();

    // What bundling does before it fetches anything.
    const text::JsonTree live = spec::json_tree_of(*document);
    const auto refs = spec::collect_external_refs(*document);
    if (spec::has_external_refs(live) != !refs.empty()) __builtin_trap();
    // The text scan that spares a live description's wasted tree read
    // answers yes only where the tree does.
    if (plain_json && spec::text_shows_external_ref(text) && refs.empty()) __builtin_trap();
    for (const auto& ref : refs) {
        (void)spec::location_of(ref);
        if (auto fragment = spec::fragment_of(ref))
            (void)spec::pointer_lookup(*document, *fragment);
        (void)spec::absolutize_ref("https://example.test/api/v1/spec.yaml", ref, false);
        (void)spec::sanitize_name(ref);
    }
    spec::Json absolute = *document;
    spec::absolutize_refs_with(absolute, "/workspace/specs/api.yaml", true);

    auto shapes = spec::contract_shapes(live, "fuzz");
    auto resolved = spec::resolve_spec_document(*document);
    if (static_cast<bool>(shapes) != static_cast<bool>(resolved)) __builtin_trap();
    if (!shapes) return 0;
    if (spec::ResolvedSchema::from_openapi(*resolved, "fuzz") != *shapes) __builtin_trap();

    // The snapshot, read back as a baseline.
    const std::string snapshot = text::pretty_json(*document) + "\n";
    std::optional<text::JsonTree> baseline = spec::read_plain_json_tree(snapshot);
    if (!baseline) {
        auto value = text::parse_json(snapshot);
        if (!value) __builtin_trap();
        baseline = spec::json_tree_of(*value);
    }
    auto old_shapes = spec::contract_shapes(*baseline, "fuzz");
    if (!old_shapes) __builtin_trap();
    if (!spec::diff_schemas(*old_shapes, *shapes).changes.empty()) __builtin_trap();
    (void)report::drift_findings("fuzz", spec::diff_schemas(*old_shapes, {}).changes);
    return 0;
}
