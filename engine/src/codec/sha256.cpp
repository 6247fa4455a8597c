#include "codec/sha256.hpp"

#include <openssl/evp.h>

#include <cstring>

namespace quorvel::engine::codec {
namespace {

const EVP_MD* digest_type() {
    // Fetched once and kept for the life of the process.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

constexpr std::size_t kBlockSize = 64;

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->ctx, digest_type(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, out.data(), &length);
    return out;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

// RFC 2104 over the fetched digest: cheaper than a MAC fetched per call.
Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    unsigned char block[kBlockSize] = {};
    if (key.size() > kBlockSize) {
        const Sha256Digest short_key = sha256(key);
        std::memcpy(block, short_key.data(), short_key.size());
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    unsigned char pad[kBlockSize];
    for (std::size_t i = 0; i < kBlockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    Sha256 inner;
    inner.update({reinterpret_cast<const char*>(pad), kBlockSize});
    inner.update(message);
    const Sha256Digest inner_digest = inner.finish();
    for (std::size_t i = 0; i < kBlockSize; ++i)
        pad[i] = block[i] ^ 0x5c;
    Sha256 outer;
    outer.update({reinterpret_cast<const char*>(pad), kBlockSize});
    outer.update(as_bytes(inner_digest));
    return outer.finish();
}

}  // namespace quorvel::engine::codec
