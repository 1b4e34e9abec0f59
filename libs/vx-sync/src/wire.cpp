/*
 * Encodes batch payloads and headers to CBOR, decodes them again, and maps sync errors to code
 * texts. A record is a map keyed by field name; its decoder lists the names in kFields and
 * switches on the position in that list. Nested decoders share one reader, so each has to leave
 * the container it entered before its caller goes on. A failure anywhere ends the whole decode,
 * and the partly filled record is dropped.
 */
#include "vx/sync/wire.hpp"

#include <array>

#include "record_reader.hpp"

namespace vx::sync {

namespace {

// Same order as the alternatives of SyncValue. decode_sync_value compares with these names while
// the encoder spells them out, so both must change together.
constexpr std::array<std::string_view, 4> kVariantNames = {"Null", "Int", "Text", "Blob"};

// A null is the bare text "Null"; any other value is a map with one entry from the variant's name
// to its content, so the integer 5 becomes {"Int": 5}.
void encode_sync_value(CborWriter& w, const SyncValue& value) {
  switch (value.index()) {
    case 0: w.text("Null"); return;
    case 1:
      w.map(1);
      w.text("Int");
      w.signed_int(std::get<1>(value));
      return;
    case 2:
      w.map(1);
      w.text("Text");
      w.text(std::get<2>(value));
      return;
    default:
      w.map(1);
      w.text("Blob");
      w.bytes(std::get<3>(value));
      return;
  }
}

void encode_version_vector(CborWriter& w, const VersionVector& vv) {
  w.map(vv.size());
  for (const auto& [device, seq] : vv) {
    w.text(device);
    w.signed_int(seq);
  }
}

// The counts given to map and array are written ahead of the content, so they must match the
// entries that follow: a new field here also means a higher count. Header columns go out as
// two-item arrays, in the order the row holds them.
void encode_row_change(CborWriter& w, const RowChange& row) {
  w.map(4);
  w.text("tbl");
  w.text(row.tbl);
  w.text("id");
  w.text(row.id);
  w.text("header");
  w.array(row.header.size());
  for (const auto& [column, value] : row.header) {
    w.array(2);
    w.text(column);
    encode_sync_value(w, value);
  }
  w.text("cols");
  w.array(row.cols.size());
  for (const ColChange& c : row.cols) {
    w.map(5);
    w.text("col");
    w.text(c.col);
    w.text("val");
    encode_sync_value(w, c.val);
    w.text("hlc");
    w.text(c.hlc);
    w.text("dev");
    w.text(c.dev);
    w.text("seq");
    w.signed_int(c.seq);
  }
}

void encode_tx_info(CborWriter& w, const TxInfo& tx) {
  w.map(4);
  w.text("dev");
  w.text(tx.dev);
  w.text("seq");
  w.signed_int(tx.seq);
  w.text("user");
  // The key is written even without a user, with null as its value, which keeps the map at its
  // four announced entries.
  if (tx.user) {
    w.text(*tx.user);
  } else {
    w.null();
  }
  w.text("vv");
  encode_version_vector(w, tx.vv);
}

// A Blob also arrives as an array of byte values from writers that know no byte strings.
CborResult<std::vector<std::uint8_t>> read_blob(CborReader& r) {
  auto major = r.peek();
  if (!major) return fail();
  if (*major == CborMajor::Bytes) return r.read_bytes();
  auto count = r.enter_array();
  if (!count) return fail();
  std::vector<std::uint8_t> blob;
  // The count is the input's own claim, so it goes through reserve_count and is not reserved as it
  // stands.
  blob.reserve(r.reserve_count(*count, 1));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto byte = r.read_uint64();
    // Larger numbers are refused because the cast would cut them: 256 would turn into 0.
    if (!byte || *byte > 0xFF) return fail();
    blob.push_back(static_cast<std::uint8_t>(*byte));
  }
  r.leave();
  return blob;
}

CborResult<ColChange> decode_col_change(CborReader& r) {
  static constexpr std::array<std::string_view, 5> kFields = {"col", "val", "hlc", "dev", "seq"};
  auto entries = r.enter_map();
  if (!entries) return fail();
  ColChange c;
  // The case numbers are positions in kFields, with `default` standing for the last one.
  // Reordering the list without the cases would put values into the wrong members.
  auto seen = read_record(r, *entries, kFields, [&](std::size_t field) -> CborResult<void> {
    switch (field) {
      case 0: return assign(c.col, r.read_text());
      case 1: return assign(c.val, decode_sync_value(r));
      case 2: return assign(c.hlc, r.read_text());
      case 3: return assign(c.dev, r.read_text());
      default: return assign(c.seq, r.read_int64());
    }
  });
  // `seen` has one bit per field. All five must be there, so a change without its stamp or origin
  // is never returned with default values.
  if (!seen || *seen != all_fields(kFields)) return fail();
  // Closes the map so that the caller's list can go on with its next item. The failure paths skip
  // this, since the reader is not used any further after them.
  r.leave();
  return c;
}

CborResult<std::pair<std::string, SyncValue>> decode_header_pair(CborReader& r) {
  // Exactly two items: a longer pair is a form no writer produces.
  auto count = r.enter_array();
  if (!count || *count != 2) return fail();
  auto column = r.read_text();
  if (!column) return fail();
  auto value = decode_sync_value(r);
  if (!value) return fail();
  r.leave();
  return std::pair{std::move(*column), std::move(*value)};
}

CborResult<TxInfo> decode_tx_info(CborReader& r) {
  static constexpr std::array<std::string_view, 4> kFields = {"dev", "seq", "user", "vv"};
  auto entries = r.enter_map();
  if (!entries) return fail();
  TxInfo tx;
  auto seen = read_record(r, *entries, kFields, [&](std::size_t field) -> CborResult<void> {
    switch (field) {
      case 0: return assign(tx.dev, r.read_text());
      case 1: return assign(tx.seq, r.read_int64());
      case 2:
        // Null and undefined both leave `user` empty.
        if (r.take_null_or_undefined()) return {};
        return assign(tx.user, r.read_text());
      default: return assign(tx.vv, decode_version_vector(r));
    }
  });
  // Bits 0, 1 and 3 stand for dev, seq and vv, giving the mask 11. Bit 2, user, is left out, so a
  // map without that key decodes like one with a null user.
  constexpr std::uint32_t kRequired = (1u << 0) | (1u << 1) | (1u << 3);
  if (!seen || (*seen & kRequired) != kRequired) return fail();
  r.leave();
  return tx;
}

// The two numbers are told apart by position alone: after 3 and up_to 7 become [3, 7].
// decode_cover_range has to read them in the same order.
void encode_cover_range(CborWriter& w, const CoverRange& range) {
  w.array(2);
  w.signed_int(range.after);
  w.signed_int(range.up_to);
}

CborResult<CoverRange> decode_cover_range(CborReader& r) {
  auto count = r.enter_array();
  if (!count || *count != 2) return fail();
  auto after = r.read_int64();
  if (!after) return fail();
  auto up_to = r.read_int64();
  if (!up_to) return fail();
  r.leave();
  return CoverRange{*after, *up_to};
}

CborResult<std::map<std::string, CoverRange>> decode_covers(CborReader& r) {
  std::map<std::string, CoverRange> covers;
  // The keys of this map are device names, not fixed field names, so none is unknown. If a device
  // appears twice, its later range wins.
  auto ok = read_data_map(r, [&](std::string device) -> CborResult<void> {
    auto range = decode_cover_range(r);
    if (!range) return fail();
    covers.insert_or_assign(std::move(device), *range);
    return {};
  });
  if (!ok) return fail();
  return covers;
}

}  // namespace

// These names are written into batch headers, so changing one makes existing batches unreadable
// even if the enumerator keeps its name.
std::string_view batch_kind_name(BatchKind kind) {
  switch (kind) {
    case BatchKind::Full: return "Full";
    case BatchKind::Delta: return "Delta";
    case BatchKind::Snapshot: return "Snapshot";
  }
  return "Full";
}

std::optional<BatchKind> batch_kind_from_name(std::string_view name) {
  // Searching through batch_kind_name keeps the two directions in agreement, but a new kind must
  // also be added to this list or its name will not be recognised. The match is exact: "full"
  // gives nothing.
  for (BatchKind kind : {BatchKind::Full, BatchKind::Delta, BatchKind::Snapshot}) {
    if (batch_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// All three keys are written even when their lists are empty, because decode_batch_payload refuses
// a map that lacks one.
void encode_batch_payload(const BatchPayload& payload, std::vector<std::uint8_t>& out) {
  CborWriter w(out);
  w.map(3);
  w.text("rows");
  w.array(payload.rows.size());
  for (const RowChange& row : payload.rows) encode_row_change(w, row);
  w.text("txs");
  w.array(payload.txs.size());
  for (const TxInfo& tx : payload.txs) encode_tx_info(w, tx);
  w.text("blobs");
  w.array(payload.blobs.size());
  for (const std::string& hash : payload.blobs) w.text(hash);
}

// The type of the next item decides the form: a text must be "Null", and anything else must be a
// map with exactly one entry. A map keyed "Null" matches none of the names below and is refused,
// so a null has one form only.
CborResult<SyncValue> decode_sync_value(CborReader& r) {
  auto major = r.peek();
  if (!major) return fail();
  if (*major == CborMajor::Text) {
    // Only the variant without content stands as a bare name.
    auto name = r.read_key();
    if (!name || *name != kVariantNames[0]) return fail();
    return SyncValue{};
  }
  auto entries = r.enter_map();
  if (!entries || *entries != 1) return fail();
  auto name = r.read_key();
  if (!name) return fail();
  SyncValue value;
  if (*name == kVariantNames[1]) {
    auto n = r.read_int64();
    if (!n) return fail();
    value = *n;
  } else if (*name == kVariantNames[2]) {
    auto text = r.read_text();
    if (!text) return fail();
    value = std::move(*text);
  } else if (*name == kVariantNames[3]) {
    auto blob = read_blob(r);
    if (!blob) return fail();
    value = std::move(*blob);
  } else {
    return fail();
  }
  r.leave();
  return value;
}

CborResult<VersionVector> decode_version_vector(CborReader& r) {
  VersionVector vv;
  auto ok = read_data_map(r, [&](std::string device) -> CborResult<void> {
    auto seq = r.read_int64();
    if (!seq) return fail();
    // A repeated device keeps the later value.
    vv.insert_or_assign(std::move(device), *seq);
    return {};
  });
  if (!ok) return fail();
  return vv;
}

// Both lists must be present but may be empty.
CborResult<RowChange> decode_row_change(CborReader& r) {
  static constexpr std::array<std::string_view, 4> kFields = {"tbl", "id", "header", "cols"};
  auto entries = r.enter_map();
  if (!entries) return fail();
  RowChange row;
  auto seen = read_record(r, *entries, kFields, [&](std::size_t field) -> CborResult<void> {
    switch (field) {
      case 0: return assign(row.tbl, r.read_text());
      case 1: return assign(row.id, r.read_text());
      case 2: return read_list(r, row.header, decode_header_pair);
      default: return read_list(r, row.cols, decode_col_change);
    }
  });
  if (!seen || *seen != all_fields(kFields)) return fail();
  r.leave();
  return row;
}

// Works on the decompressed bytes of one body frame. The top-level map is opened with
// enter_top_map and, unlike the nested maps, has no matching leave.
CborResult<BatchPayload> decode_batch_payload(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 3> kFields = {"rows", "txs", "blobs"};
  CborReader r(bytes);
  auto entries = r.enter_top_map();
  if (!entries) return fail();
  BatchPayload payload;
  auto seen = read_record(r, *entries, kFields, [&](std::size_t field) -> CborResult<void> {
    switch (field) {
      case 0: return read_list(r, payload.rows, decode_row_change);
      case 1: return read_list(r, payload.txs, decode_tx_info);
      default: return read_list(r, payload.blobs, [](CborReader& rr) { return rr.read_text(); });
    }
  });
  if (!seen || *seen != all_fields(kFields)) return fail();
  return payload;
}

// The names must equal those in decode_header_cbor. A new field needs the count of 9 raised, a key
// here, and an entry and a case there. As that decoder demands every listed field, headers written
// earlier would then no longer decode.
void encode_header_cbor(const BatchHeader& h, std::vector<std::uint8_t>& out) {
  CborWriter w(out);
  w.map(9);
  w.text("format");
  w.unsigned_int(h.format);
  w.text("schema_version");
  w.signed_int(h.schema_version);
  w.text("org_id");
  w.text(h.org_id);
  w.text("kind");
  w.text(batch_kind_name(h.kind));
  w.text("sender_device");
  w.text(h.sender_device);
  w.text("sender_vv");
  encode_version_vector(w, h.sender_vv);
  w.text("covers");
  w.map(h.covers.size());
  for (const auto& [device, range] : h.covers) {
    w.text(device);
    encode_cover_range(w, range);
  }
  w.text("created_at");
  w.signed_int(h.created_at);
  w.text("row_count");
  w.unsigned_int(h.row_count);
}

CborResult<BatchHeader> decode_header_cbor(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 9> kFields = {
      "format", "schema_version", "org_id", "kind", "sender_device", "sender_vv", "covers", "created_at",
      "row_count"};
  CborReader r(bytes);
  auto entries = r.enter_top_map();
  if (!entries) return fail();
  BatchHeader h;
  auto seen = read_record(r, *entries, kFields, [&](std::size_t field) -> CborResult<void> {
    switch (field) {
      case 0: {
        auto format = r.read_uint64();
        // Checked before narrowing: 4294967297 would be cut to 1 and pass for a format that
        // open_sync_stream accepts.
        if (!format || *format > 0xFFFFFFFFu) return fail();
        h.format = static_cast<std::uint32_t>(*format);
        return {};
      }
      case 1: return assign(h.schema_version, r.read_int64());
      case 2: return assign(h.org_id, r.read_text());
      case 3: {
        // Only the text form: a kind given as a map is no writer's form.
        auto name = r.read_key();
        if (!name) return fail();
        auto kind = batch_kind_from_name(*name);
        // An unknown kind fails the whole header; there is no fallback to Full.
        if (!kind) return fail();
        h.kind = *kind;
        return {};
      }
      case 4: return assign(h.sender_device, r.read_text());
      case 5: return assign(h.sender_vv, decode_version_vector(r));
      case 6: return assign(h.covers, decode_covers(r));
      case 7: return assign(h.created_at, r.read_int64());
      default: return assign(h.row_count, r.read_uint64());
    }
  });
  if (!seen || *seen != all_fields(kFields)) return fail();
  return h;
}

// Most results are literals, but for Code the view points into this error's own text, so it must
// not outlive the error. Database gives an empty view, since to_db_error passes on the stored
// database error instead.
std::string_view SyncError::code_text() const {
  switch (kind_) {
    case SyncErrorKind::Database: return {};
    case SyncErrorKind::UpdateApp: return "sync_update_app";
    case SyncErrorKind::OtherOrg: return "sync_other_org";
    case SyncErrorKind::Corrupt: return "sync_corrupt";
    case SyncErrorKind::NotFile: return "sync_not_file";
    case SyncErrorKind::ClockAhead: return "sync_clock_ahead";
    case SyncErrorKind::Offline: return "sync_offline";
    case SyncErrorKind::Refused: return "sync_refused";
    case SyncErrorKind::Code: return text();
    case SyncErrorKind::Io: return "sync_io";
    case SyncErrorKind::Cancelled: return "sync_cancelled";
    case SyncErrorKind::Internal: return "internal";
  }
  return "internal";
}

const std::string& SyncError::text() const {
  // Static, so that an error whose payload is no string can still return a valid reference.
  static const std::string kNoText;
  if (const std::string* s = std::get_if<std::string>(&payload_)) return *s;
  return kNoText;
}

// A stored database error passes through unchanged. Any other kind is reduced to its code text, so
// an Internal error arrives as just "internal" and its detailed message stays behind in `e`.
vx::db::DbError to_db_error(const SyncError& e) {
  if (const vx::db::DbError* db = e.db_error()) return *db;
  return vx::db::DbError::validation(e.code_text());
}

}  // namespace vx::sync
