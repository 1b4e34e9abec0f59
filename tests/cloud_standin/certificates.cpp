/*
 * Builds a throwaway TLS identity with OpenSSL and turns its parts into PEM text.
 * make_tls_identity makes two keys, has the authority sign itself, then has it sign the server
 * certificate. Both certificates start in new_certificate, which leaves them without issuer,
 * extensions and signature; make_tls_identity adds these in that order, since a signature covers
 * all that was set before it.
 */
#include "certificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace standin {

namespace {

// Seven days, 604800 seconds, counted from the moment of creation.
constexpr long kValidSeconds = 7L * 24 * 3600;

KeyPtr new_p256_key() { return KeyPtr(EVP_EC_gen("P-256")); }

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. The context lets "hash" read the subject's key and "keyid" read the issuer's
// certificate.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, so ext is freed whether or not this succeeds.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

X509Ptr new_certificate(EVP_PKEY* subject_key, const char* common_name) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // Clearing the top bit keeps the serial at 16 bytes in DER, with no extra zero byte to mark it
  // positive: 0xF3 becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  // The version field counts from zero, so 2 means X.509 v3, which extensions need.
  if (!serial_ok || X509_set_version(cert.get(), 2) != 1) return nullptr;
  // Starting an hour back tolerates a client clock that runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
  if (X509_set_pubkey(cert.get(), subject_key) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  return cert;
}

}  // namespace

std::expected<TlsIdentity, std::string> make_tls_identity() {
  TlsIdentity id;
  id.ca_key = new_p256_key();
  id.server_key = new_p256_key();
  if (!id.ca_key || !id.server_key) return std::unexpected(std::string("key generation failed"));

  id.ca_cert = new_certificate(id.ca_key.get(), "Quillora cloud stand-in authority");
  if (!id.ca_cert) return std::unexpected(std::string("authority certificate failed"));
  X509* ca = id.ca_cert.get();
  // Issuer equal to subject makes the authority self-issued.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  if (!add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca, ca, NID_subject_key_identifier, "hash") ||
      X509_sign(ca, id.ca_key.get(), EVP_sha256()) == 0) {
    return std::unexpected(std::string("authority certificate failed"));
  }

  id.server_cert = new_certificate(id.server_key.get(), "127.0.0.1");
  if (!id.server_cert) return std::unexpected(std::string("server certificate failed"));
  X509* server = id.server_cert.get();
  X509_set_issuer_name(server, X509_get_subject_name(ca));
  // keyid:always copies the authority's subject key identifier, so the authority's extensions must
  // be in place by now.
  if (!add_extension(server, ca, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server, ca, NID_key_usage, "critical,digitalSignature") ||
      !add_extension(server, ca, NID_ext_key_usage, "serverAuth") ||
      !add_extension(server, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !add_extension(server, ca, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(server, id.ca_key.get(), EVP_sha256()) == 0) {
    return std::unexpected(std::string("server certificate failed"));
  }
  return id;
}

std::string certificate_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  if (PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text is copied before BIO_free.
    if (n > 0) pem.assign(data, static_cast<std::size_t>(n));
  }
  BIO_free(bio);
  return pem;
}

std::string private_key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string pem;
  // The null cipher leaves the key unencrypted; a failure gives an empty string.
  if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    if (n > 0) pem.assign(data, static_cast<std::size_t>(n));
  }
  BIO_free(bio);
  return pem;
}

}  // namespace standin
