#pragma once
// The stand-in's TLS identity, made afresh at every start: a P-256 authority
// and a certificate for 127.0.0.1 and localhost signed by it. Only the
// authority's certificate ever leaves memory (as PEM, for the client to trust).

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <string>

namespace standin {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

struct TlsIdentity {
  KeyPtr ca_key;
  X509Ptr ca_cert;
  KeyPtr server_key;
  X509Ptr server_cert;
};

// A new authority and server certificate, or what failed.
std::expected<TlsIdentity, std::string> make_tls_identity();

// The certificate in PEM form.
std::string certificate_pem(X509* cert);

// The private key in unencrypted PKCS#8 PEM form, for a server that reads
// its key from a file (the test run of the real service).
std::string private_key_pem(EVP_PKEY* key);

}  // namespace standin
