/*
 * Decides from the status, the www-authenticate header and the start of the body whether a
 * credential went stale; the first test that settles it ends the search.
 */
#include "auth/reauthentication.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/engine/text/unicode_case.hpp"

namespace quorvel::engine::auth {

bool should_reauthenticate(const EngineResponse& response) {
    if (response.status == 401) return true;
    if (response.status != 403) return false;
    if (const auto challenge = response.header("www-authenticate")) {
        const std::string folded = text::to_lower_ascii(*challenge);
        if (folded.find("error=\"invalid_token\"") != std::string::npos) return true;
    }
    std::string_view prefix = response.body;
    if (prefix.size() > 4096) {
        std::size_t cut = 4096;
        // A UTF-8 continuation byte has 10 as its top two bits. If a three-byte character starts
        // at 4095, byte 4096 is such a byte, so the cut moves back to 4095 and drops the character
        // whole.
        while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80)
            --cut;
        prefix = prefix.substr(0, cut);
    }
    for (std::string_view sign : {"ExpiredToken", "ExpiredTokenException", "TokenExpiredError",
                                  "RequestExpired", "InvalidSecurityToken", "token_expired"}) {
        if (prefix.find(sign) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace quorvel::engine::auth
