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

// One context per thread for the one-shot digests: initialising a kept
// context costs far less than making a new one for each of a signature's
// dozen digests.
EVP_MD_CTX* thread_context() {
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(
        EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return ctx.get();
}

Sha256Digest digest_of(std::string_view first, std::string_view second = {}) {
    EVP_MD_CTX* ctx = thread_context();
    EVP_DigestInit_ex(ctx, digest_type(), nullptr);
    EVP_DigestUpdate(ctx, first.data(), first.size());
    if (!second.empty()) EVP_DigestUpdate(ctx, second.data(), second.size());
    Sha256Digest out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &length);
    return out;
}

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
    return digest_of(bytes);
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
    char pad[kBlockSize];
    for (std::size_t i = 0; i < kBlockSize; ++i)
        pad[i] = static_cast<char>(block[i] ^ 0x36);
    const Sha256Digest inner = digest_of({pad, kBlockSize}, message);
    for (std::size_t i = 0; i < kBlockSize; ++i)
        pad[i] = static_cast<char>(block[i] ^ 0x5c);
    return digest_of({pad, kBlockSize}, as_bytes(inner));
}

}  // namespace quorvel::engine::codec
