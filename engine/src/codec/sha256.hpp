#pragma once
// SHA-256 and HMAC-SHA-256 over OpenSSL's digest, fetched once per process
// so that a signature of several HMACs costs microseconds, not lookups.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace quorvel::engine::codec {

using Sha256Digest = std::array<unsigned char, 32>;

// Incremental hashing, for bodies read piece by piece.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given so far; the object is spent afterwards.
    Sha256Digest finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

inline std::string_view as_bytes(const Sha256Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

}  // namespace quorvel::engine::codec
