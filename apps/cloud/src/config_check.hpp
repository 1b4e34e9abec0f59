#pragma once
// What a configuration needs beyond its own text, checked before the service
// starts (and by --check-config): the TLS key pair loads and matches, and
// the database answers with a schema this program can serve; and what a
// valid one gets less of than it asks.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "config.hpp"

namespace vx::cloudsvc {

// Nothing, or what is wrong with `tls_cert`/`tls_key`: the key, the file and
// OpenSSL's reason. Nothing to check without TLS files.
std::expected<void, std::string> check_tls_files(const Config& config);

// Whether the configured address and port can be listened on (a port other
// than 0): the reason when not, "Address already in use" for a port taken.
std::expected<void, std::string> check_listen(const Config& config);

// "current (version N)" or "will migrate from N to M"; or why the database
// cannot be used (unreachable, missing, newer than this program, its role
// without the TEMP privilege that uploads over 1 MiB need).
std::expected<std::string, std::string> check_database(const Config& config);

// What in a valid configuration would refuse the program's own calls, or
// nothing: an `upload_max_mib` below the program's largest stored file.
std::optional<std::string> upload_bound_warning(const Config& config);

// The connections a process keeps open at once: `connections`, or fewer
// when its limit on open descriptors leaves room for no more beside the
// workers' database connections and the rest. The soft limit is raised to
// the hard one first (a unit's LimitNOFILE sets both; a shell's soft limit
// is often 1,024), as a start does.
std::size_t connection_room(const Config& config);

// Nothing when `room` (connection_room's) is all of `connections`; else
// what the process keeps instead, and why.
std::optional<std::string> connections_warning(const Config& config, std::size_t room);

}  // namespace vx::cloudsvc
