#pragma once
// The key recovery file db/dental.db.recovery: the database key sealed with
// the organisation data key, beside that key wrapped by the recovery code, so
// a store whose key file no longer unseals can be opened again. Writes must not
// overlap (the application runs them one at a time); reads are stateless.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

inline constexpr std::string_view RECOVERY_FILE_FORMAT = "tallow-mere-db-key-recovery";
// The file is about 470 bytes (five members, two of them hex keys); a larger
// one is not read, which counts as no usable recovery file.
inline constexpr std::size_t RECOVERY_FILE_MAX_BYTES = 65536;

struct RecoveryFile {
  std::string format;
  std::uint64_t v = 0;
  std::string org_id;
  std::string wrapped_odk;
  std::string sealed_db_key;
};

// The recovery code as typed, or the organisation key itself (from escrow).
struct RecoveryCodeText {
  std::string code;
};
using RecoverySecret = std::variant<RecoveryCodeText, vx::core::SecretBytes>;

// The file's members, whatever their values; none unless the text is a JSON
// object with the texts format, orgId, wrappedOdk, sealedDbKey and the
// unsigned integer v. Other members are skipped.
std::optional<RecoveryFile> parse_recovery_file(std::string_view text);

// <data folder>/db/dental.db.recovery
std::filesystem::path recovery_file_path(const std::filesystem::path& data_folder);

// Writes or refreshes the file; a file that already holds the same
// organisation, wrapped key and database key is left byte for byte.
DbResult<void> write_recovery_file(const std::filesystem::path& data_folder, Db& db,
                                   std::span<const std::uint8_t> db_key);

// The valid recovery file, or Validation "no_recovery_file".
DbResult<RecoveryFile> read_recovery_file(const std::filesystem::path& data_folder);

// Opens the store with the key the secret recovers, moves keys/db.key to
// keys/db.key.old, seals the key to this computer again and refreshes the file.
DbResult<std::unique_ptr<Db>> recover_db_key_with_code(const std::filesystem::path& data_folder,
                                                       const RecoverySecret& secret, const std::string& app_version);

}  // namespace vx::db
