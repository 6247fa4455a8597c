#include "contract/live_description.hpp"

#include <fmt/format.h>

#include "quorvel/engine/spec/bundling.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::contract {
CliError live_failure(const schema::ApiProvider& provider, const engine::EngineError& error) {
    return CliError{fmt::format("{}: {}", text::outside_text(provider.url),
                                text::outside_text(error.display())),
                    ExitCode::errored};
}

namespace {

[[nodiscard]] std::expected<LiveDescription, CliError> bundled(
    const workspace::Workspace& workspace, const schema::ApiProvider& provider,
    const engine::protocol::http::PlainClient& client,
    std::expected<engine::spec::Json, engine::EngineError> document) {
    if (!document) return std::unexpected(live_failure(provider, document.error()));
    LiveDescription out{.document = std::move(*document)};
    out.warnings = engine::spec::bundle(out.document, provider.url,
                                        {.client = client, .files_root = workspace.root});
    return out;
}

}  // namespace

std::expected<LiveDescription, CliError> live_description(const workspace::Workspace& workspace,
                                                          const schema::ApiProvider& provider) {
    const engine::protocol::http::PlainClient client;
    return bundled(workspace, provider, client, engine::spec::load_document(provider.url, client));
}

std::expected<LiveTree, CliError> live_description_tree(const workspace::Workspace& workspace,
                                                        const schema::ApiProvider& provider) {
    const engine::protocol::http::PlainClient client;
    auto text = engine::spec::load_text(provider.url, client);
    if (!text) return std::unexpected(live_failure(provider, text.error()));
    // A plain JSON description whose references are all local is read
    // straight into the tree: bundling would leave it as it is. Any other
    // is read, bundled and then made a tree, as `snapshot spec` reads it;
    // a text that plainly refers outside is not made a tree first only to
    // be read again.
    if (!engine::spec::text_shows_external_ref(*text)) {
        if (auto tree = engine::spec::read_plain_json_tree(*text);
            tree && !engine::spec::has_external_refs(*tree))
            return LiveTree{.tree = std::move(*tree)};
    }
    auto live = bundled(workspace, provider, client, engine::spec::parse_description(*text));
    if (!live) return std::unexpected(std::move(live.error()));
    return LiveTree{.tree = engine::spec::json_tree_of(live->document),
                    .warnings = std::move(live->warnings)};
}

}  // namespace quorvel::runner::contract
