#pragma once
// What a test compares a std::expected result by: "(ok)" for a value, the
// error's display text otherwise.

#include <string>

namespace quorvel::testing {

std::string error_text(const auto& result) {
    return result ? std::string("(ok)") : result.error().display();
}

}  // namespace quorvel::testing
