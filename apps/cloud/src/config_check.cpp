#include "config_check.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>

#include "migrations.hpp"
#include "pg.hpp"

namespace vx::cloudsvc {

namespace {

// OpenSSL's reason for the last failure, its queue emptied.
std::string openssl_reason() {
  unsigned long code = 0, last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return "unknown reason";
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? reason : "error " + std::to_string(last);
}

}  // namespace

std::expected<void, std::string> check_tls_files(const Config& config) {
  if (config.tls_cert.empty()) return {};
  // The same steps the HTTPS server takes with the files.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx) return std::unexpected("TLS cannot be set up: " + openssl_reason());
  ERR_clear_error();
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), config.tls_cert.c_str()) != 1) {
    return std::unexpected("tls_cert: " + config.tls_cert + ": " + openssl_reason());
  }
  // The key read on its own first: one that cannot be read is told apart
  // from one that is not the certificate's.
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(config.tls_key.c_str(), "r"), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  if (!key) return std::unexpected("tls_key: " + config.tls_key + ": " + openssl_reason());
  if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1) {
    return std::unexpected("tls_key: " + config.tls_key + " is not the key of " + config.tls_cert + ": " +
                           openssl_reason());
  }
  return {};
}

std::expected<std::string, std::string> check_database(const Config& config) {
  auto conn = PgConnection::open(config.database);
  if (!conn) return std::unexpected("database: cannot connect: " + conn.error().message);
  auto made = conn->exec("SELECT to_regclass('schema_version') IS NOT NULL");
  if (!made) return std::unexpected("database: the schema version cannot be read: " + made.error().message);
  std::int64_t version = 0;
  if (made->boolean(0, 0)) {
    auto row = conn->exec("SELECT coalesce(max(version), 0) FROM schema_version");
    if (!row) return std::unexpected("database: the schema version cannot be read: " + row.error().message);
    version = row->integer(0, 0);
  }
  const std::int64_t newest = schema_migrations().back().version;
  if (version > newest) {
    return std::unexpected("database: its schema (version " + std::to_string(version) + ") is newer than this program's (" +
                           std::to_string(newest) + ")");
  }
  if (version == newest) return "current (version " + std::to_string(version) + ")";
  return "will migrate from " + std::to_string(version) + " to " + std::to_string(newest);
}

}  // namespace vx::cloudsvc
