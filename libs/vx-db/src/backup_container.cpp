/*
 * Writes and reads the parts that frame a backup: the JSON header, the JSON manifest with the
 * database key, and records made of a kind byte, a length and a payload. The JSON is put together
 * by hand in a fixed member order, while reading goes through a parser and picks members by name.
 * Writers return an error for text that is not UTF-8; parsers return none as soon as a member is
 * missing or has the wrong type. Integers outside the JSON are little-endian whatever the
 * processor, through the put and get helpers at the end.
 */
#include "vx/db/backup_container.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "modules/json_input.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/migrations.hpp"

namespace vx::db {

namespace {

using nlohmann::json;

// A text as a JSON string: quotation mark, backslash and control characters
// escaped, everything else written as UTF-8; none when it is not UTF-8.
std::optional<std::string> json_string(std::string_view text) {
  try {
    // The strict handler makes dump throw on invalid UTF-8 and the catch turns that into none; the
    // indent of -1 keeps the text compact.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

DbError not_utf8() { return DbError(JsonError{"text is not UTF-8", 0, 0}); }

// `"key":` appended to `out`; false when the key is not UTF-8.
bool append_key(std::string& out, std::string_view key) {
  auto quoted = json_string(key);
  if (!quoted) return false;
  out += *quoted;
  out += ':';
  return true;
}

// `"key":"value"` appended to `out`; false when either is not UTF-8.
bool append_text_member(std::string& out, std::string_view key, std::string_view value) {
  // The value is quoted before the key is appended, and append_key adds nothing when it fails, so
  // on false `out` is unchanged.
  auto quoted = json_string(value);
  if (!quoted || !append_key(out, key)) return false;
  out += *quoted;
  return true;
}

template <class Int>
void append_number_member(std::string& out, std::string_view key, Int value) {
  append_key(out, key);  // the keys given here are fixed ASCII names
  out += std::to_string(value);
}

std::optional<BlobEntry> blob_entry_from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  BlobEntry entry;
  // One unusable member refuses the entry, and with it the whole manifest.
  if (!json_input::read_text(j, "sha", entry.sha) || !json_input::read_unsigned(j, "size", entry.size) ||
      !json_input::read_text(j, "storedSha256", entry.stored_sha256))
    return std::nullopt;
  return entry;
}

// Overwrites a parsed string in place before the document is released.
void wipe_string(json& j) {
  // get_ref throws when the value is not a string, and this runs from a destructor, where a throw
  // would end the program.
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
  // True for an older schema alone: with SCHEMA_VERSION at 9, a backup at 8 needs migration while
  // 9 and 10 do not.
  info.needs_migration = manifest.schema_version < static_cast<std::int64_t>(SCHEMA_VERSION);
  return info;
}

// Joins the three parts with bars, the number in plain decimal: "o1", "part" and 7 give
// "o1|part|7".
std::string backup_associated_data(std::string_view org_id, std::string_view label, std::uint32_t number) {
  std::string out(org_id);
  out += '|';
  out += label;
  out += '|';
  out += std::to_string(number);
  return out;
}

DbResult<std::string> write_backup_header_json(const Header& header) {
  std::string out = "{";
  if (!append_text_member(out, "format", header.format)) return std::unexpected(not_utf8());
  out += ',';
  append_number_member(out, "v", header.v);
  out += ',';
  if (!append_text_member(out, "orgId", header.org_id)) return std::unexpected(not_utf8());
  out += ',';
  if (!append_text_member(out, "wrappedOdk", header.wrapped_odk)) return std::unexpected(not_utf8());
  out += '}';
  return out;
}

DbResult<vx::core::SecretBytes> write_backup_manifest_json(const Manifest& m) {
  // Everything but the key is public; the key goes last, straight into the
  // wiped buffer, so no other copy of it is made here.
  std::string head = "{";
  // `ok` remembers the first failure. Later text members are then skipped while the commas go on,
  // so `head` may turn malformed; that does no harm because it is dropped at the check before the
  // key.
  bool ok = append_text_member(head, "format", m.format);
  head += ',';
  ok = ok && append_text_member(head, "appVersion", m.app_version);
  head += ',';
  append_number_member(head, "schemaVersion", m.schema_version);
  head += ',';
  ok = ok && append_text_member(head, "orgId", m.org_id);
  head += ',';
  ok = ok && append_text_member(head, "deviceId", m.device_id);
  head += ',';
  append_number_member(head, "createdAt", m.created_at);
  head += ",\"counts\":{";
  // The comma goes before each item but the first, so an empty map gives {} and an empty list
  // gives [].
  bool first = true;
  for (const auto& [table, count] : m.counts) {
    if (!first) head += ',';
    first = false;
    ok = ok && append_key(head, table);
    head += std::to_string(count);
  }
  head += "},";
  append_number_member(head, "dbBytes", m.db_bytes);
  head += ',';
  ok = ok && append_text_member(head, "dbSha256", m.db_sha256);
  head += ',';
  append_number_member(head, "dbChunks", m.db_chunks);
  head += ",\"blobs\":[";
  first = true;
  for (const BlobEntry& b : m.blobs) {
    if (!first) head += ',';
    first = false;
    head += '{';
    ok = ok && append_text_member(head, "sha", b.sha);
    head += ',';
    append_number_member(head, "size", b.size);
    head += ',';
    ok = ok && append_text_member(head, "storedSha256", b.stored_sha256);
    head += '}';
  }
  head += "],\"dbKeyHex\":\"";
  // All text failures are reported here, before the key is looked at.
  if (!ok) return std::unexpected(not_utf8());
  for (std::uint8_t c : m.db_key_hex.span()) {
    // Hex digits need no escaping; anything else is not a key text.
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return std::unexpected(DbError(JsonError{"database key is not hexadecimal", 0, 0}));
  }
  constexpr std::string_view tail = "\"}";
  // The buffer gets its final size at once, since growing it would leave a copy of the key in
  // released memory. A head of 200 bytes, a key of 64 and the tail of 2 make 266.
  vx::core::SecretBytes out(head.size() + m.db_key_hex.size() + tail.size());
  std::copy(head.begin(), head.end(), out.data());
  std::copy(m.db_key_hex.span().begin(), m.db_key_hex.span().end(), out.data() + head.size());
  std::copy(tail.begin(), tail.end(), out.data() + head.size() + m.db_key_hex.size());
  return out;
}

DbResult<void> write_backup_record(BufferedFileWriter& out, BackupRecordKind kind,
                                   std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> head;
  head.push_back(static_cast<std::uint8_t>(kind));
  // A payload of 300 bytes gets the length bytes 2C 01 00 00 after its kind byte. The field has 32
  // bits, so callers have to keep a payload below 4 GiB.
  put_u32_le(head, static_cast<std::uint32_t>(payload.size()));
  if (auto r = out.write(head); !r) return r;
  return out.write(payload);
}

std::optional<Header> parse_backup_header_json(std::string_view text) {
  // A text that names a member twice is refused, so two readers cannot take different values from
  // it. Members not asked for below are ignored, and the values of format and v are not judged
  // here.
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
  // Overwrites the key in the parsed document on every way out below, the early refusals included.
  // It is declared after `j`, so it is destroyed first, while the document it refers to still
  // exists.
  struct Wipe {
    json& doc;
    ~Wipe() {
      if (auto it = doc.find("dbKeyHex"); it != doc.end()) wipe_string(*it);
    }
  } wipe{*j};
  Manifest m;
  // The iterators are looked up first and tested below; each comparison with end() has to come
  // before its type test, because the end iterator must not be dereferenced.
  auto counts = j->find("counts");
  auto blobs = j->find("blobs");
  auto key = j->find("dbKeyHex");
  if (!json_input::read_text(*j, "format", m.format) || !json_input::read_text(*j, "appVersion", m.app_version) ||
      !json_input::read_signed(*j, "schemaVersion", m.schema_version) || !json_input::read_text(*j, "orgId", m.org_id) ||
      !json_input::read_text(*j, "deviceId", m.device_id) || !json_input::read_signed(*j, "createdAt", m.created_at) ||
      counts == j->end() || !counts->is_object() || !json_input::read_unsigned(*j, "dbBytes", m.db_bytes) ||
      !json_input::read_text(*j, "dbSha256", m.db_sha256) || !json_input::read_unsigned(*j, "dbChunks", m.db_chunks) ||
      blobs == j->end() || !blobs->is_array() || key == j->end() || !key->is_string())
    return std::nullopt;
  for (const auto& [table, value] : counts->items()) {
    std::int64_t n = 0;
    // A count that cannot be read as a signed integer refuses the manifest rather than being left
    // out.
    if (!json_input::read_signed_value(value, n)) return std::nullopt;
    m.counts.emplace(table, n);
  }
  m.blobs.reserve(blobs->size());
  for (const json& item : *blobs) {
    auto entry = blob_entry_from_json(item);
    if (!entry) return std::nullopt;
    m.blobs.push_back(std::move(*entry));
  }
  // A reference, not a copy: a string copied here would escape the wipe on return.
  const auto& key_text = key->get_ref<const std::string&>();
  m.db_key_hex = vx::core::SecretBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()));
  return m;
}

void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u64_le(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_u32_le(std::span<const std::uint8_t, 4> in) {
  std::uint32_t v = 0;
  // Starts at the highest byte and shifts it up as the others join: 2C 01 00 00 gives 0, 0, 1,
  // then 256 + 44 = 300.
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[static_cast<std::size_t>(i)];
  return v;
}

std::uint64_t get_u64_le(std::span<const std::uint8_t, 8> in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[static_cast<std::size_t>(i)];
  return v;
}

}  // namespace vx::db
