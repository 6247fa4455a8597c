/*
 * Builds one line for each linked library, in the order the engine lists them, then a last line
 * with the link order from the generated header.
 */
#include "cli/build_details.hpp"

#include <fmt/format.h>

#include "link_order.hpp"  // generated: QUORVEL_LINK_ORDER (cmake/StartupOrder.cmake)
#include "quorvel/engine/core/linked_libraries.hpp"

namespace quorvel::runner::cli {

std::string build_details() {
    std::string text;
    for (const auto& library : engine::core::linked_libraries())
        text += fmt::format("{}: {}\n", library.name, library.what);
    text += fmt::format("link order: {}\n", QUORVEL_LINK_ORDER);
    return text;
}

}  // namespace quorvel::runner::cli
