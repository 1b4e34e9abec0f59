#pragma once
// Sealing bytes to this computer: XChaCha20-Poly1305 under a 32-byte machine
// key kept outside the data folder, with a caller's label as associated data.
// A blob opens only with the same label on a computer holding the same key, so
// a data folder copied elsewhere does not unseal. The key lives in
// $XDG_CONFIG_HOME/quillora/machine.key (default ~/.config), or at the path the
// environment variable QUILLORA_MACHINE_KEY names; the first seal creates it
// (mode 0600) so that processes racing to create it end up sharing one key.
// Safe from any thread; nothing is cached between calls.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "vx/core/secret_bytes.hpp"

namespace vx::platform {

inline constexpr const char* MACHINE_KEY_ENV = "QUILLORA_MACHINE_KEY";
inline constexpr std::size_t MACHINE_KEY_BYTES = 32;

enum class MachineSealErrorKind {
  KeyPath,     // no configuration folder could be determined
  KeyFile,     // the key file could not be read or created (see `code`)
  KeyInvalid,  // the key file does not hold exactly 32 bytes
  Seal,        // the cipher or the random source failed
  Unseal,      // the blob is damaged, or was sealed under another key or label
};

struct MachineSealError {
  MachineSealErrorKind kind = MachineSealErrorKind::Unseal;
  int code = 0;  // errno value for KeyFile, else 0
};

// The path of the machine key file; fails with KeyPath when neither the
// variable, XDG_CONFIG_HOME nor a home folder gives one.
std::expected<std::filesystem::path, MachineSealError> machine_key_path();

// `bytes` sealed under the machine key with `label` as associated data,
// creating the key on first use; fails with a key error or Seal.
std::expected<std::vector<std::uint8_t>, MachineSealError> machine_seal(std::span<const std::uint8_t> bytes,
                                                                        std::string_view label);

// The bytes of a blob sealed on this computer under `label`, in a buffer wiped
// when dropped; fails with Unseal for any other blob, or a key error (a missing
// key file is KeyFile with ENOENT; unsealing never creates a key).
std::expected<vx::core::SecretBytes, MachineSealError> machine_unseal(std::span<const std::uint8_t> blob,
                                                                      std::string_view label);

// A short English text for logs.
std::string_view machine_seal_error_text(MachineSealErrorKind kind);

}  // namespace vx::platform
