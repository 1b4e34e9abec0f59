#include "config_check.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "migrations.hpp"
#include "pg.hpp"
#include "request_bounds.hpp"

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

// Why `path` cannot be opened for reading, or nothing when it can: OpenSSL
// reports a missing file only as "system lib".
std::optional<std::string> unreadable(const std::string& path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (file) return std::nullopt;
  return std::string(std::strerror(errno));
}

// The descriptors a process keeps besides its connections: the database's
// (one per request thread, and the first), the listening socket, the
// waiting thread's wake-up, the standard streams, a notice's mail, a
// configuration check's files.
rlim_t descriptors_besides_connections(const Config& config) { return static_cast<rlim_t>(config.workers) + 64; }

}  // namespace

std::expected<void, std::string> check_tls_files(const Config& config) {
  if (config.tls_cert.empty()) return {};
  // The same steps the HTTPS server takes with the files.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx) return std::unexpected("TLS cannot be set up: " + openssl_reason());
  ERR_clear_error();
  if (auto why = unreadable(config.tls_cert)) return std::unexpected("tls_cert: " + config.tls_cert + ": " + *why);
  if (auto why = unreadable(config.tls_key)) return std::unexpected("tls_key: " + config.tls_key + ": " + *why);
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

std::expected<void, std::string> check_listen(const Config& config) {
  if (config.port == 0) return {};
  const std::string where = config.listen + ":" + std::to_string(config.port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(config.listen.c_str(), std::to_string(config.port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return std::unexpected("listen: cannot listen on " + where + ": not an address of this machine");
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, &::freeaddrinfo);
  // As the server binds: with SO_REUSEADDR, so a port left in TIME_WAIT by
  // a stopped process is not counted as taken.
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd < 0) return std::unexpected("listen: cannot listen on " + where + ": " + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  const int why = errno;
  ::close(fd);
  if (!bound) return std::unexpected("listen: cannot listen on " + where + ": " + std::strerror(why));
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
  // A value over 1 MiB (an upload) goes to the database through a
  // temporary table of its transaction's own: without the privilege every
  // such upload would fail.
  auto temp = conn->exec(
      "SELECT has_database_privilege(current_user, current_database(), 'TEMP'), quote_ident(current_user), "
      "quote_ident(current_database())");
  if (!temp) return std::unexpected("database: its privileges cannot be read: " + temp.error().message);
  if (!temp->boolean(0, 0)) {
    const std::string role = temp->text(0, 1), db = temp->text(0, 2);
    return std::unexpected("database: " + role + " may not create temporary tables in " + db +
                           ", which every upload over 1 MiB needs: GRANT TEMPORARY ON DATABASE " + db + " TO " + role);
  }
  if (version == newest) return "current (version " + std::to_string(version) + ")";
  return "will migrate from " + std::to_string(version) + " to " + std::to_string(newest);
}

std::size_t connection_room(const Config& config) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return static_cast<std::size_t>(config.connections);
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const rlim_t besides = descriptors_besides_connections(config);
  const rlim_t room = limit.rlim_cur > besides ? limit.rlim_cur - besides : 1;
  return static_cast<std::size_t>(std::min<rlim_t>(room, static_cast<rlim_t>(config.connections)));
}

std::optional<std::string> connections_warning(const Config& config, std::size_t room) {
  if (room >= static_cast<std::size_t>(config.connections)) return std::nullopt;
  rlimit limit{};
  const std::string open_files = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::to_string(limit.rlim_cur) : "unknown";
  return "connections: " + std::to_string(room) + " at most, not " + std::to_string(config.connections) +
         ": the limit on open files (" + open_files + ", less workers + 64 for the database and the rest) leaves room "
         "for no more";
}

std::optional<std::string> upload_bound_warning(const Config& config) {
  if (config.upload_max_mib >= kProgramFileMib) return std::nullopt;
  return "upload_max_mib: " + std::to_string(config.upload_max_mib) + " is below " + std::to_string(kProgramFileMib) +
         ", the program's largest stored file (an attachment or image of 50 MiB with its seal): such a file would be "
         "refused each time the program sends it";
}

}  // namespace vx::cloudsvc
