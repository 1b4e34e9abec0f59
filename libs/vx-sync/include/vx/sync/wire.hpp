#pragma once
// The records a sync batch carries (the batch header and the body chunks with
// their rows, column changes, transactions and values), their CBOR form, and
// SyncError, the one error of sync code. Every byte of the encoding is read by
// other installations: fields in record order, every field written, data-keyed
// maps in byte order of their keys, shortest heads. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/sync/cbor.hpp"

namespace vx::sync {

using vx::db::VersionVector;

// One column value; the alternatives are, in order, Null, Int, Text and Blob.
using SyncValue = std::variant<std::monostate, std::int64_t, std::string, std::vector<std::uint8_t>>;

struct ColChange {
  std::string col;
  SyncValue val;
  std::string hlc;
  std::string dev;
  std::int64_t seq = 0;
  bool operator==(const ColChange&) const = default;
};

struct RowChange {
  std::string tbl;
  std::string id;
  std::vector<std::pair<std::string, SyncValue>> header;
  std::vector<ColChange> cols;
  bool operator==(const RowChange&) const = default;
};

struct TxInfo {
  std::string dev;
  std::int64_t seq = 0;
  std::optional<std::string> user;
  VersionVector vv;
  bool operator==(const TxInfo&) const = default;
};

struct BatchPayload {
  std::vector<RowChange> rows;
  std::vector<TxInfo> txs;
  std::vector<std::string> blobs;
  bool operator==(const BatchPayload&) const = default;
};

enum class BatchKind { Full, Delta, Snapshot };

// The name a batch kind is written under ("Full", "Delta", "Snapshot").
std::string_view batch_kind_name(BatchKind kind);
// The kind of an exact name; none for any other text.
std::optional<BatchKind> batch_kind_from_name(std::string_view name);

// The origin sequences a batch carries for one device: after < seq <= up_to.
struct CoverRange {
  std::int64_t after = 0;
  std::int64_t up_to = 0;
  bool operator==(const CoverRange&) const = default;
};

struct BatchHeader {
  std::uint32_t format = 1;
  std::int64_t schema_version = 0;
  std::string org_id;
  BatchKind kind = BatchKind::Full;
  std::string sender_device;
  VersionVector sender_vv;
  std::map<std::string, CoverRange> covers;
  std::int64_t created_at = 0;
  std::uint64_t row_count = 0;
  bool operator==(const BatchHeader&) const = default;
};

// Appends the chunk's CBOR; cannot fail.
void encode_batch_payload(const BatchPayload& payload, std::vector<std::uint8_t>& out);
// The chunk in one CBOR item (tags before its map skipped, bytes after it
// ignored); fails as a whole, without detail, on any fault of form.
CborResult<BatchPayload> decode_batch_payload(std::span<const std::uint8_t> bytes);
// The decoders of the records inside a chunk, from the reader's position.
CborResult<RowChange> decode_row_change(CborReader& reader);
CborResult<SyncValue> decode_sync_value(CborReader& reader);
CborResult<VersionVector> decode_version_vector(CborReader& reader);

// The header's map of nine entries; cannot fail.
void encode_header_cbor(const BatchHeader& header, std::vector<std::uint8_t>& out);
// The header from one CBOR item; accepts any `format`, the stream judges it.
CborResult<BatchHeader> decode_header_cbor(std::span<const std::uint8_t> bytes);

enum class SyncErrorKind {
  Database,    // a DbError, reported with its own code
  UpdateApp,   // "sync_update_app": made by a newer program
  OtherOrg,    // "sync_other_org"
  Corrupt,     // "sync_corrupt": damaged or undecodable data
  NotFile,     // "sync_not_file"
  ClockAhead,  // "sync_clock_ahead": the sender's clock more than a day ahead
  Offline,     // "sync_offline", with a text
  Refused,     // "sync_refused", with a text
  Code,        // a code carried as text
  Io,          // "sync_io", keeping the operating system's error
  Cancelled,   // "sync_cancelled"
  Internal,    // "internal", with a text
};

// The error of all sync code. Plain value type; safe to copy between threads.
class SyncError {
 public:
  SyncError(vx::db::DbError e) : kind_(SyncErrorKind::Database), payload_(std::move(e)) {}

  // `found` is the version met, `highest` the one this program handles (20
  // for a database schema version, 0 for a stream's format number).
  static SyncError update_app(std::int64_t found = 0, std::int64_t highest = 0) {
    return SyncError(SyncErrorKind::UpdateApp, Numbers{found, highest});
  }
  static SyncError other_org() { return SyncError(SyncErrorKind::OtherOrg, std::monostate{}); }
  static SyncError corrupt() { return SyncError(SyncErrorKind::Corrupt, std::monostate{}); }
  static SyncError not_file() { return SyncError(SyncErrorKind::NotFile, std::monostate{}); }
  // `ahead_ms`: how far the data's creation time lies ahead of this clock.
  static SyncError clock_ahead(std::int64_t ahead_ms = 0) {
    return SyncError(SyncErrorKind::ClockAhead, Numbers{ahead_ms, 0});
  }
  static SyncError offline(std::string text) { return SyncError(SyncErrorKind::Offline, std::move(text)); }
  static SyncError refused(std::string text) { return SyncError(SyncErrorKind::Refused, std::move(text)); }
  static SyncError code(std::string code) { return SyncError(SyncErrorKind::Code, std::move(code)); }
  static SyncError io(std::error_code ec) { return SyncError(SyncErrorKind::Io, ec); }
  static SyncError cancelled() { return SyncError(SyncErrorKind::Cancelled, std::monostate{}); }
  static SyncError internal(std::string text) { return SyncError(SyncErrorKind::Internal, std::move(text)); }

  SyncErrorKind kind() const { return kind_; }
  bool is(SyncErrorKind k) const { return kind_ == k; }
  // The code text of the kind (the carried text for Code); empty for Database,
  // whose code is the database error's own.
  std::string_view code_text() const;
  // The text of Offline, Refused, Code and Internal; empty otherwise.
  const std::string& text() const;
  const vx::db::DbError* db_error() const { return std::get_if<vx::db::DbError>(&payload_); }
  const std::error_code* io_error() const { return std::get_if<std::error_code>(&payload_); }
  // UpdateApp: {found, highest}; ClockAhead: {milliseconds ahead, 0}; else null.
  const std::array<std::int64_t, 2>* numbers() const { return std::get_if<Numbers>(&payload_); }
  // The lead of a ClockAhead that carries one.
  std::optional<std::int64_t> lead_ms() const {
    if (kind_ != SyncErrorKind::ClockAhead) return std::nullopt;
    if (const auto* n = numbers()) return (*n)[0];
    return std::nullopt;
  }

 private:
  using Numbers = std::array<std::int64_t, 2>;
  using Payload = std::variant<std::monostate, std::string, std::error_code, vx::db::DbError, Numbers>;
  SyncError(SyncErrorKind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  SyncErrorKind kind_;
  Payload payload_;
};

// What a command replies with: a DbError as it is, every other kind as the
// Validation error carrying its code text.
vx::db::DbError to_db_error(const SyncError& e);

}  // namespace vx::sync
