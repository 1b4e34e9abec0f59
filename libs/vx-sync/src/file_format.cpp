/*
 * Reads and writes the head of a sync file: magic bytes, a four-byte length and the Manifest as
 * JSON text of that length. Reading checks these parts in file order and takes the JSON apart
 * strictly; read_sync_file_header answers not_file for every failure, a failed read included.
 * Writing builds the JSON in a fixed key order and turns a serialisation failure into an error
 * value. The reader must start at the first byte of the file and is left right behind the
 * manifest, where the stream's length follows.
 */
#include "vx/sync/file_format.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "vx/core/strict_json.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::sync {

namespace {

using nlohmann::json;

constexpr std::size_t kMagicBytes = kSyncFileMagic.size();
constexpr std::size_t kLengthBytes = 4;

// The parser keeps non-negative integers as unsigned, hence the range check: 9223372036854775807
// is taken, one more gives nullopt. A number with a fraction, such as 1.0, is not an integer and
// is refused too.
std::optional<std::int64_t> signed_value(const json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  return v.get<std::int64_t>();
}

std::optional<std::uint64_t> unsigned_value(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // "-0" reads as a signed zero.
  if (v.is_number_integer() && v.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// The pointer leads into the JSON object itself, so it holds only while that object lives; a
// missing key and a value of another type both give null.
const std::string* text_value(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Gives a Manifest only when the text is complete: one required field missing or of the wrong type
// turns the whole text down. The format string is only copied here; read_sync_file_header compares
// it.
std::optional<Manifest> parse_manifest(std::string_view text) {
  // Only the Manifest's own keys must not repeat; inside senderVv the later
  // value wins, and unknown keys are skipped whatever they hold.
  auto parsed = vx::core::parse_json_refusing_repeats(text, vx::core::RepeatedKeys::RefusedAtTop);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json& o = *parsed;
  Manifest m;
  const std::string* format = text_value(o, "format");
  const std::string* org_id = text_value(o, "orgId");
  const std::string* wrapped = text_value(o, "wrappedOdk");
  const std::string* sender = text_value(o, "senderDevice");
  const std::string* kind_name = text_value(o, "kind");
  if (!format || !org_id || !wrapped || !sender || !kind_name) return std::nullopt;
  m.format = *format;
  m.org_id = *org_id;
  m.wrapped_odk = *wrapped;
  m.sender_device = *sender;
  auto kind = batch_kind_from_name(*kind_name);
  if (!kind) return std::nullopt;
  m.kind = *kind;

  // An absent senderName and an explicit null both mean no name, but a value of another type
  // refuses the manifest.
  if (auto it = o.find("senderName"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    m.sender_name = it->get<std::string>();
  }
  auto schema = o.find("schemaVersion");
  auto created = o.find("createdAt");
  auto rows = o.find("rowCount");
  auto vv = o.find("senderVv");
  if (schema == o.end() || created == o.end() || rows == o.end() || vv == o.end()) return std::nullopt;
  auto schema_version = signed_value(*schema);
  auto created_at = signed_value(*created);
  auto row_count = unsigned_value(*rows);
  if (!schema_version || !created_at || !row_count || !vv->is_object()) return std::nullopt;
  m.schema_version = *schema_version;
  m.created_at = *created_at;
  m.row_count = *row_count;
  // One sequence number that does not fit refuses the manifest rather than dropping that device;
  // an empty object is accepted as an empty vector.
  for (const auto& [device, seq] : vv->items()) {
    auto n = signed_value(seq);
    if (!n) return std::nullopt;
    m.sender_vv[device] = *n;
  }
  return m;
}

}  // namespace

SyncResult<SyncFileHead> read_sync_file_header(ByteReader& file) {
  const auto not_file = std::unexpected(SyncError::not_file());
  std::array<std::uint8_t, kMagicBytes + kLengthBytes> start{};
  if (!read_exact(file, start)) return not_file;
  if (!std::equal(kSyncFileMagic.begin(), kSyncFileMagic.end(), start.begin())) return not_file;
  // Low byte first, put together by shifts so that the host's byte order plays no part: 2C 01 00
  // 00 gives 300. The indexes 8 to 11 count on a magic of 8 bytes.
  const std::uint32_t h = std::uint32_t{start[8]} | (std::uint32_t{start[9]} << 8) |
                          (std::uint32_t{start[10]} << 16) | (std::uint32_t{start[11]} << 24);
  // Checked before the string is allocated, as the length comes straight from the file.
  if (h == 0 || h > kMaxManifestBytes) return not_file;
  std::string text(h, '\0');
  if (!read_exact(file, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()})) return not_file;
  auto manifest = parse_manifest(text);
  if (!manifest || manifest->format != kSyncFileFormat) return not_file;
  // The body offset is counted from the start of the file: with a manifest of 300 bytes it is 8 +
  // 4 + 300 = 312.
  return SyncFileHead{std::move(*manifest), kMagicBytes + kLengthBytes + std::uint64_t{h}};
}

SyncResult<std::string> manifest_json(const Manifest& m) {
  nlohmann::ordered_json o;
  o["format"] = m.format;
  o["orgId"] = m.org_id;
  o["wrappedOdk"] = m.wrapped_odk;
  o["senderDevice"] = m.sender_device;
  o["senderName"] = m.sender_name ? nlohmann::ordered_json(*m.sender_name) : nlohmann::ordered_json(nullptr);
  o["schemaVersion"] = m.schema_version;
  o["kind"] = batch_kind_name(m.kind);
  o["createdAt"] = m.created_at;
  o["rowCount"] = m.row_count;
  nlohmann::ordered_json vv = nlohmann::ordered_json::object();
  for (const auto& [device, seq] : m.sender_vv) vv[device] = seq;
  o["senderVv"] = std::move(vv);
  // dump throws when a string is not valid UTF-8; callers here get an error value instead of an
  // exception.
  try {
    return o.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(json_error_text(vx::db::JsonError{e.what(), 0, 0}));
  }
}

// Gives the bytes that read_sync_file_header takes apart. The eight-byte stream length is not
// among them and has to be written next.
SyncResult<std::vector<std::uint8_t>> encode_sync_file_head(const Manifest& manifest) {
  auto text = manifest_json(manifest);
  if (!text) return std::unexpected(text.error());
  // A longer header would be refused by every reader.
  if (text->size() > kMaxManifestBytes) return std::unexpected(SyncError::internal("sync file header too large"));
  const auto h = static_cast<std::uint32_t>(text->size());
  std::vector<std::uint8_t> out(kSyncFileMagic.begin(), kSyncFileMagic.end());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
  out.insert(out.end(), text->begin(), text->end());
  return out;
}

SyncError json_error_text(const vx::db::JsonError& error) {
  // The database error's display already writes a JSON error this way.
  return SyncError::internal(vx::db::db_error_display(vx::db::DbError(error)));
}

SyncResult<vx::platform::UniqueFd> open_sync_file(const std::filesystem::path& path, vx::platform::LinkRule links) {
  auto fd = vx::platform::open_regular_file(path, links);
  if (fd) return std::move(*fd);
  // These three errno values mean that the path does not name a usable regular file; others, such
  // as ENOENT or EACCES, keep their number in an io error.
  if (fd.error() == EINVAL || fd.error() == EISDIR || fd.error() == ELOOP) return std::unexpected(SyncError::not_file());
  return std::unexpected(SyncError::io(std::error_code(fd.error(), std::generic_category())));
}

}  // namespace vx::sync
