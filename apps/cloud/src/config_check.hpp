#pragma once
// What a configuration needs beyond its own text, checked before the service
// starts (and by --check-config): the TLS key pair loads and matches, and
// the database answers with a schema this program can serve.

#include <expected>
#include <optional>
#include <string>

#include "config.hpp"

namespace vx::cloudsvc {

// Nothing, or what is wrong with `tls_cert`/`tls_key`: the key, the file and
// OpenSSL's reason. Nothing to check without TLS files.
std::expected<void, std::string> check_tls_files(const Config& config);

// "current (version N)" or "will migrate from N to M"; or why the database
// cannot be used (unreachable, missing, newer than this program).
// Whether the configured address and port can be listened on (a port other
// than 0): the reason when not, "Address already in use" for a port taken.
std::expected<void, std::string> check_listen(const Config& config);

std::expected<std::string, std::string> check_database(const Config& config);

// What in a valid configuration would refuse the program's own calls, or
// nothing: an `upload_max_mib` below the program's largest stored file.
std::optional<std::string> upload_bound_warning(const Config& config);

}  // namespace vx::cloudsvc
