#include "quorvel/engine/core/linked_libraries.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <google/protobuf/stubs/common.h>
#include <openssl/crypto.h>

#include "curl_build.hpp"  // generated: QUORVEL_CURL_BUILD (cmake/Curl.cmake)
#include "proto/library_start.hpp"

namespace quorvel::engine::core {

std::vector<LinkedLibrary> linked_libraries() {
    // The versions are the libraries' own answers at run time, so a shared
    // library updated since the build shows its new version.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    const std::string protobuf = google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION);
    return {
        {"libcurl", fmt::format("{}, {}", curl->version, QUORVEL_CURL_BUILD)},
        {"OpenSSL",
         fmt::format("{}, the system's shared library", OpenSSL_version(OPENSSL_VERSION))},
        {"protobuf", fmt::format("{}, {}", protobuf,
                                 proto::protobuf_start_is_deferred()
                                     ? "started on first use"
                                     : "started at program start (a fallback of the build)")},
    };
}

}  // namespace quorvel::engine::core
