/*
 * Builds and reads the text and byte pieces of a backup file: the header JSON in clear, the
 * manifest JSON that carries the database key, the head of a record and the little-endian numbers.
 * The write functions and the parse functions mirror each other, so a member added, renamed or
 * retyped on one side must change on the other. Parsers check shape only and answer with an empty
 * optional; the callers in the backup reader compare format, version and organization. Key text is
 * held in wiped buffers, and its parsed copy is overwritten on the way out.
 */
#include "vx/db/backup/backup_container.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "store/json_input.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/migrations.hpp"

namespace vx::db {

namespace {

using nlohmann::json;

DbError not_utf8() { return DbError(JsonError{"text is not UTF-8", 0, 0}); }

std::optional<BlobEntry> blob_entry_from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  BlobEntry entry;
  if (!json_input::read_text(j, "sha", entry.sha) || !json_input::read_unsigned(j, "size", entry.size) ||
      !json_input::read_text(j, "storedSha256", entry.stored_sha256))
    return std::nullopt;
  return entry;
}

// Overwrites a parsed string in place before the document is released.
void wipe_string(json& j) {
  // Taking a string reference from a JSON value of another type would throw, and this runs inside
  // a destructor.
  if (!j.is_string()) return;
  auto& s = j.get_ref<std::string&>();
  vx::core::secure_zero(s.data(), s.size());
}

}  // namespace

BackupInfo backup_summary_from_manifest(const Manifest& manifest, std::uint64_t size) {
  BackupInfo info;
  info.app_version = manifest.app_version;
  info.schema_version = manifest.schema_version;
  info.org_id = manifest.org_id;
  info.created_at = manifest.created_at;
  info.counts = manifest.counts;
  info.blob_count = manifest.blobs.size();
  info.size_bytes = size;
  // Equal or newer schemas give false: only a backup older than this program's schema is reported
  // as needing migration.
  info.needs_migration = manifest.schema_version < static_cast<std::int64_t>(SCHEMA_VERSION);
  return info;
}

// Gives the text bound to each sealed record, such as "abc|db|2" for the third database chunk of
// organization "abc"; the manifest uses label "manifest" and number 0. Writer and reader both call
// this, and a record opens only under the exact text it was sealed with, so a chunk moved to
// another position or taken from another organization fails to open. Changing the layout makes
// existing backups unreadable.
std::string backup_associated_data(std::string_view org_id, std::string_view label, std::uint32_t number) {
  std::string out(org_id);
  out += '|';
  out += label;
  out += '|';
  out += std::to_string(number);
  return out;
}

DbResult<std::string> write_backup_header_json(const Header& header) {
  nlohmann::ordered_json j;
  j["format"] = header.format;
  j["v"] = header.v;
  j["orgId"] = header.org_id;
  j["wrappedOdk"] = header.wrapped_odk;
  auto text = json_input::compact_text(j);
  if (!text) return std::unexpected(not_utf8());
  return std::move(*text);
}

DbResult<vx::core::SecretBytes> write_backup_manifest_json(const Manifest& m) {
  nlohmann::ordered_json j;
  j["format"] = m.format;
  j["appVersion"] = m.app_version;
  j["schemaVersion"] = m.schema_version;
  j["orgId"] = m.org_id;
  j["deviceId"] = m.device_id;
  j["createdAt"] = m.created_at;
  // Set explicitly so that an empty map is written as {} and not as null, which
  // parse_backup_manifest_json refuses.
  j["counts"] = nlohmann::ordered_json::object();
  for (const auto& [table, count] : m.counts) j["counts"][table] = count;  // the map gives byte order
  j["dbBytes"] = m.db_bytes;
  j["dbSha256"] = m.db_sha256;
  j["dbChunks"] = m.db_chunks;
  // A store without blobs must give [] here, for the same reason as the counts above.
  j["blobs"] = nlohmann::ordered_json::array();
  for (const BlobEntry& b : m.blobs) {
    nlohmann::ordered_json entry;
    entry["sha"] = b.sha;
    entry["size"] = b.size;
    entry["storedSha256"] = b.stored_sha256;
    j["blobs"].push_back(std::move(entry));
  }
  // Everything but the key is public; the key, the last member, goes straight
  // into the wiped buffer, so no other copy of it is made here.
  auto head = json_input::compact_text(j);
  if (!head) return std::unexpected(not_utf8());
  // The text always has members before this point, so reopening the object and going on with a
  // comma stays valid JSON.
  head->pop_back();  // the closing brace
  *head += ",\"dbKeyHex\":\"";
  for (std::uint8_t c : m.db_key_hex.span()) {
    // Hex digits need no escaping; anything else is not a key text.
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return std::unexpected(DbError(JsonError{"database key is not hexadecimal", 0, 0}));
  }
  constexpr std::string_view tail = "\"}";
  // Sized exactly once for the three parts, so the key is never left behind in a buffer given up
  // while growing.
  vx::core::SecretBytes out(head->size() + m.db_key_hex.size() + tail.size());
  std::copy(head->begin(), head->end(), out.data());
  std::copy(m.db_key_hex.span().begin(), m.db_key_hex.span().end(), out.data() + head->size());
  std::copy(tail.begin(), tail.end(), out.data() + head->size() + m.db_key_hex.size());
  return out;
}

// Writes one kind byte, the payload length in four bytes, then the payload. A 300-byte payload has
// the length bytes 2C 01 00 00. The reader steps from record to record by this length alone, so
// head and payload must follow each other with nothing between them.
DbResult<void> write_backup_record(BufferedFileWriter& out, BackupRecordKind kind,
                                   std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> head;
  head.push_back(static_cast<std::uint8_t>(kind));
  put_u32_le(head, static_cast<std::uint32_t>(payload.size()));
  if (auto r = out.write(head); !r) return r;
  return out.write(payload);
}

std::optional<Header> parse_backup_header_json(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_object()) return std::nullopt;
  Header h;
  if (!json_input::read_text(*j, "format", h.format) || !json_input::read_unsigned(*j, "v", h.v) ||
      !json_input::read_text(*j, "orgId", h.org_id) || !json_input::read_text(*j, "wrappedOdk", h.wrapped_odk))
    return std::nullopt;
  return h;
}

std::optional<Manifest> parse_backup_manifest_json(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_object()) return std::nullopt;
  // Declared after the parsed document, so it is destroyed before it: the key text is overwritten
  // on each return below, the refusals included.
  struct Wipe {
    json& doc;
    ~Wipe() {
      if (auto it = doc.find("dbKeyHex"); it != doc.end()) wipe_string(*it);
    }
  } wipe{*j};
  Manifest m;
  auto counts = j->find("counts");
  auto blobs = j->find("blobs");
  auto key = j->find("dbKeyHex");
  // Order matters in this chain: each iterator is compared with end() before it is dereferenced,
  // and the || stops at the first failure.
  if (!json_input::read_text(*j, "format", m.format) || !json_input::read_text(*j, "appVersion", m.app_version) ||
      !json_input::read_signed(*j, "schemaVersion", m.schema_version) || !json_input::read_text(*j, "orgId", m.org_id) ||
      !json_input::read_text(*j, "deviceId", m.device_id) || !json_input::read_signed(*j, "createdAt", m.created_at) ||
      counts == j->end() || !counts->is_object() || !json_input::read_unsigned(*j, "dbBytes", m.db_bytes) ||
      !json_input::read_text(*j, "dbSha256", m.db_sha256) || !json_input::read_unsigned(*j, "dbChunks", m.db_chunks) ||
      blobs == j->end() || !blobs->is_array() || key == j->end() || !key->is_string())
    return std::nullopt;
  // One count that is not a readable signed number refuses the whole manifest, as does one
  // malformed blob entry below; no partial manifest is returned.
  for (const auto& [table, value] : counts->items()) {
    std::int64_t n = 0;
    if (!json_input::read_signed_value(value, n)) return std::nullopt;
    m.counts.emplace(table, n);
  }
  m.blobs.reserve(blobs->size());
  for (const json& item : *blobs) {
    auto entry = blob_entry_from_json(item);
    if (!entry) return std::nullopt;
    m.blobs.push_back(std::move(*entry));
  }
  const auto& key_text = key->get_ref<const std::string&>();
  // The key stays hexadecimal text here; verify_written_backup decodes it and demands 32 bytes.
  m.db_key_hex = vx::core::SecretBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()));
  return m;
}

// Shifting gives the low byte first whatever the byte order of the machine, so backups can move
// between computers.
void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Starts from the highest byte: 2C 01 00 00 is taken as 00, 00, 01, 2C and gives 300.
std::uint32_t get_u32_le(std::span<const std::uint8_t, 4> in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[static_cast<std::size_t>(i)];
  return v;
}

// Inverse of put_u64_le; the reader uses it for the manifest offset in the file's trailer.
std::uint64_t get_u64_le(std::span<const std::uint8_t, 8> in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[static_cast<std::size_t>(i)];
  return v;
}

}  // namespace vx::db
