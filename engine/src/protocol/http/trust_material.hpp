#pragma once
// The TLS material of a client: the trust store (built-in roots always, the
// platform store on request, extra PEM bundles) and a PEM client identity.
// Failures carry the texts of the client builder.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/http/client_state.hpp"

namespace quorvel::engine::protocol::http {

// The built-in public roots, parsed from the embedded bundle once per
// process on first use.
const std::vector<X509*>& builtin_roots();

// A new store holding the built-in roots; with the platform store (which
// honours SSL_CERT_FILE and SSL_CERT_DIR) when asked.
std::unique_ptr<X509_STORE, X509StoreFree> make_trust_store(bool os_trust_store);

// Every certificate of a PEM text; the error is OpenSSL's (or ours) text.
[[nodiscard]] std::expected<std::vector<std::unique_ptr<X509, X509Free>>, std::string>
parse_pem_certificates(std::string_view pem);

// Reads a CA bundle file whole and adds its certificates to the store.
// Errors: "cannot read CA bundle {}: {}", "CA bundle {} is not valid PEM: {}".
[[nodiscard]] std::expected<void, std::string> add_ca_bundle(X509_STORE* store,
                                                             const std::string& path);

// The two halves of add_ca_bundle: the file's text ("cannot read CA bundle
// {}: {}"), and its certificates added ("CA bundle {} is not valid PEM: {}").
[[nodiscard]] std::expected<std::string, std::string> read_ca_bundle(const std::string& path);
[[nodiscard]] std::expected<void, std::string> add_ca_certificates(X509_STORE* store,
                                                                   const std::string& path,
                                                                   std::string_view pem);

// A certificate (and chain) followed by a private key, in PEM. The error is
// the parser's reason, without the "client certificate is not usable" lead.
[[nodiscard]] std::expected<ClientIdentity, std::string> parse_identity(std::string_view pem);

}  // namespace quorvel::engine::protocol::http
