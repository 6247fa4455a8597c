#include "contract/live_description.hpp"

#include <fmt/format.h>

#include "output/visible_text.hpp"
#include "quorvel/engine/spec/bundling.hpp"

namespace quorvel::runner::contract {

std::expected<LiveDescription, CliError> live_description(const workspace::Workspace& workspace,
                                                          const schema::ApiProvider& provider) {
    const engine::protocol::http::PlainClient client;
    auto document = engine::spec::load_document(provider.url, client);
    if (!document) {
        return std::unexpected(
            CliError{fmt::format("{}: {}", output::outside_text(provider.url),
                                 output::outside_text(document.error().display())),
                     ExitCode::errored});
    }
    LiveDescription out{.document = std::move(*document)};
    out.warnings = engine::spec::bundle(out.document, provider.url,
                                        {.client = client, .files_root = workspace.root});
    return out;
}

}  // namespace quorvel::runner::contract
