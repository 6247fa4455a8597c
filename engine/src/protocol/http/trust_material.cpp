/*
 * Builds OpenSSL trust stores and client identities from PEM text. One PEM parser serves the
 * built-in roots, extra CA bundles and identities, and its result owns the certificates until a
 * store takes its own reference or an identity takes them over. OpenSSL reports errors through a
 * queue per thread, so the code clears it before reads whose error it will inspect and after steps
 * whose errors it ignores.
 */
#include "protocol/http/trust_material.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <mutex>

#include "base/openssl_start.hpp"
#include "quorvel/engine/text/file_bytes.hpp"

namespace quorvel::engine::protocol::http {

extern const char kBuiltinRootsPem[];
extern const std::size_t kBuiltinRootsPemSize;

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The code is taken before the queue is emptied, so the message survives and no stale error is
// left for the next call. The fallback serves when OpenSSL queued nothing.
std::string openssl_error(std::string_view fallback) {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// The BIO reads the caller's memory without copying it, so text must outlive the BIO.
std::unique_ptr<BIO, BioFree> memory_bio(std::string_view text) {
    return std::unique_ptr<BIO, BioFree>(
        BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

std::expected<std::vector<std::unique_ptr<X509, X509Free>>, std::string> parse_pem_certificates(
    std::string_view pem) {
    load_openssl_config();  // decoders and providers follow the system's policy
    std::vector<std::unique_ptr<X509, X509Free>> out;
    auto bio = memory_bio(pem);
    if (!bio) return std::unexpected(std::string("out of memory"));
    // An older error left in the queue could otherwise be taken for the reason this loop stops.
    ERR_clear_error();
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
            const unsigned long code = ERR_peek_last_error();
            // The end of the text reads as "no start line".
            if (ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                break;
            }
            return std::unexpected(openssl_error("unreadable PEM section"));
        }
        // Sections of other kinds, such as private keys, are skipped without error, which lets
        // parse_identity pass a text that holds both.
        const bool is_cert = std::strcmp(name, "CERTIFICATE") == 0 ||
                             std::strcmp(name, "TRUSTED CERTIFICATE") == 0 ||
                             std::strcmp(name, "X509 CERTIFICATE") == 0;
        std::string error;
        if (is_cert) {
            // Decoding advances the pointer it is given, so a copy is passed and data still points
            // at the block to free.
            const unsigned char* p = data;
            // A trusted certificate carries extra trust settings after the certificate itself,
            // which the plain decoder does not read.
            X509* cert = std::strcmp(name, "TRUSTED CERTIFICATE") == 0
                             ? d2i_X509_AUX(nullptr, &p, length)
                             : d2i_X509(nullptr, &p, length);
            if (cert) {
                out.emplace_back(cert);
            } else {
                error = openssl_error("a certificate that cannot be decoded");
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        // The error waits until here so that the three buffers of this section are freed on
        // failure too. One bad certificate fails the whole text, and those already decoded are
        // released with out.
        if (!error.empty()) return std::unexpected(error);
    }
    return out;
}

const std::vector<X509*>& builtin_roots() {
    // Parsed once and kept for the life of the process; every store holds
    // its own reference, so freeing these at exit is safe.
    struct Roots {
        std::vector<X509*> certs;
        ~Roots() {
            for (X509* cert : certs)
                X509_free(cert);
        }
    };
    static std::once_flag once;
    static Roots roots;
    // Concurrent first callers wait until the one parse is done. If it fails, the list stays empty
    // and later calls do not try again.
    std::call_once(once, [] {
        auto parsed =
            parse_pem_certificates(std::string_view(kBuiltinRootsPem, kBuiltinRootsPemSize));
        if (!parsed) return;
        // Ownership passes from the parsed handles to Roots, whose destructor frees the raw
        // pointers.
        for (auto& cert : *parsed)
            roots.certs.push_back(cert.release());
    });
    return roots.certs;
}

std::unique_ptr<X509_STORE, X509StoreFree> make_trust_store(bool os_trust_store) {
    load_openssl_config();
    std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
    // The result is null when the store cannot be allocated, so callers must test it.
    if (!store) return store;
    for (X509* cert : builtin_roots())
        X509_STORE_add_cert(store.get(), cert);
    if (os_trust_store) X509_STORE_set_default_paths(store.get());
    ERR_clear_error();  // duplicates between the sets are no error
    return store;
}

std::expected<std::string, std::string> read_ca_bundle(const std::string& path) {
    auto pem = text::read_file_bytes(path);
    if (!pem) {
        return std::unexpected(fmt::format("cannot read CA bundle {}: {}", path, pem.error().text));
    }
    return std::move(*pem);
}

// The whole text is parsed before the first certificate is added, so a bundle that fails to parse
// leaves the store unchanged. The path serves the error text alone; nothing is read from it here.
std::expected<void, std::string> add_ca_certificates(X509_STORE* store, const std::string& path,
                                                     std::string_view pem) {
    auto certs = parse_pem_certificates(pem);
    if (!certs)
        return std::unexpected(
            fmt::format("CA bundle {} is not valid PEM: {}", path, certs.error()));
    // A bundle without certificates (an empty file, or PEM of other kinds)
    // trusts nothing more; it is not an error.
    for (auto& cert : *certs)
        X509_STORE_add_cert(store, cert.get());
    // Adding a certificate the store already has may queue an error, which must not show up in a
    // later call.
    ERR_clear_error();
    return {};
}

std::expected<void, std::string> add_ca_bundle(X509_STORE* store, const std::string& path) {
    auto pem = read_ca_bundle(path);
    if (!pem) return std::unexpected(std::move(pem.error()));
    return add_ca_certificates(store, path, *pem);
}

// The text is read twice, once for certificates and once for the key, so their order relative to
// each other does not matter. The order among certificates does: the first is the client's own and
// the rest form the chain.
std::expected<ClientIdentity, std::string> parse_identity(std::string_view pem) {
    auto certs = parse_pem_certificates(pem);
    if (!certs) return std::unexpected(certs.error());
    if (certs->empty()) return std::unexpected(std::string("no certificate in the PEM text"));
    auto bio = memory_bio(pem);
    ERR_clear_error();
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key) return std::unexpected(openssl_error("no private key in the PEM text"));
    ClientIdentity identity;
    // The identity owns the key from here on, so the early return below frees it along with the
    // certificates.
    identity.key.reset(key);
    identity.certificate = std::move(certs->front());
    for (std::size_t i = 1; i < certs->size(); ++i)
        identity.chain.push_back(std::move((*certs)[i]));
    // Compares the public half in the certificate with the key. This catches a chain listed with
    // an issuer first, as well as a key from another pair.
    if (X509_check_private_key(identity.certificate.get(), key) != 1) {
        ERR_clear_error();
        return std::unexpected(std::string("the private key does not belong to the certificate"));
    }
    return identity;
}

}  // namespace quorvel::engine::protocol::http
