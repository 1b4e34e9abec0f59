#pragma once
// KeystoreState: the outcome of opening the clinic's store, as the interface
// is told it (ready, waiting for the recovery code, or failed), and its one-line
// description, which also becomes the text of the "unavailable" error. Plain
// value type; the application state guards its copy with its own mutex.

#include <string>
#include <string_view>
#include <variant>

namespace vx::app {

// Why a present database cannot be opened with its key.
inline constexpr std::string_view kReasonKeyMissing = "keyMissing";
inline constexpr std::string_view kReasonKeyUnreadable = "keyUnreadable";
inline constexpr std::string_view kReasonKeyMismatch = "keyMismatch";

struct KeystoreReady {
  friend bool operator==(const KeystoreReady&, const KeystoreReady&) = default;
};
struct NeedsRecoveryCode {
  std::string reason;  // one of the three reasons above
  bool has_recovery_file = false;
  friend bool operator==(const NeedsRecoveryCode&, const NeedsRecoveryCode&) = default;
};

// Why the store failed when the data folder itself cannot be used: something
// that is no folder stands at its place, or it could not be made.
inline constexpr std::string_view kReasonDataFolderNotAFolder = "dataFolderNotAFolder";
inline constexpr std::string_view kReasonDataFolderCannotBeMade = "dataFolderCannotBeMade";

// Why a new store could not seal its key: what stands at the machine key's
// place is no key (a FIFO, a folder, a file of another size), or the key could
// not be made or read there.
inline constexpr std::string_view kReasonMachineKeyNotAKey = "machineKeyNotAKey";
inline constexpr std::string_view kReasonMachineKeyCannotBeMade = "machineKeyCannotBeMade";

struct KeystoreFailed {
  std::string message;  // the database layer's error text, or the data folder's problem
  std::string reason{};  // empty, or one of the data folder's or the machine key's reasons above
  std::string path{};    // with a reason: the data folder, or the machine key
  friend bool operator==(const KeystoreFailed&, const KeystoreFailed&) = default;
};

using KeystoreState = std::variant<KeystoreReady, NeedsRecoveryCode, KeystoreFailed>;

// Returns "Ready", `NeedsRecoveryCode { reason: "keyMissing", has_recovery_file: true }`
// or `Failed { message: "..." }`, texts quoted by debug_quote.
std::string keystore_state_debug(const KeystoreState& state);

// Returns `text` between double quotes with quotes, backslashes, tab, CR, LF
// and NUL escaped by a backslash, and every other non-printable character or
// combining mark as \u{hex}. Bytes that are not UTF-8 are shown as U+FFFD.
std::string debug_quote(std::string_view text);

}  // namespace vx::app
