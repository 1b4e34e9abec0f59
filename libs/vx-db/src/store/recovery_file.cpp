/*
 * Keeps a copy of the database key that can be opened without the normal key file. The key is
 * sealed under the ODK, and the file also carries the ODK wrapped under a recovery code, so a code
 * leads to the ODK and the ODK to the key. Writing needs an open database, because the org id and
 * both forms of the ODK come from it. Recovery runs the chain backwards, proves the key by opening
 * the database, and only then stores the key file and refreshes the recovery file.
 */
#include "vx/db/store/recovery_file.hpp"

#include <nlohmann/json.hpp>

#include "vx/core/hex.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/seal.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

// A missing, unreadable or malformed file gives the first error. The second means that the file
// was readable but the given secret does not open it, or that the database belongs to another org.
DbError no_file() { return DbError::validation("no_recovery_file"); }
DbError mismatch() { return DbError::validation("recovery_mismatch"); }

// The span borrows the string's memory, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The file's text; every caller takes any failure to read it as "no usable
// file", so the reason is not kept.
std::optional<std::string> read_text(const fs::path& p) {
  auto text = vx::platform::read_file_text(p, "recovery file", RECOVERY_FILE_MAX_BYTES);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The file's fixed layout: one member per line, two-space indent, no final newline.
std::string render(const std::string& org_id, const std::string& wrapped_hex, const std::string& sealed_hex) {
  // dump() adds the quotes and the escapes, so no value can break the hand-built layout.
  auto q = [](const std::string& s) { return nlohmann::json(s).dump(); };
  return "{\n  \"format\": " + q(std::string(RECOVERY_FILE_FORMAT)) + ",\n  \"v\": 1,\n  \"orgId\": " + q(org_id) +
         ",\n  \"wrappedOdk\": " + q(wrapped_hex) + ",\n  \"sealedDbKey\": " + q(sealed_hex) + "\n}";
}

}  // namespace

std::optional<RecoveryFile> parse_recovery_file(std::string_view text) {
  // The last argument turns exceptions off: bad JSON comes back as a discarded value.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  // The pointers returned here point into j, so the strings are copied into the result before j
  // ends.
  auto str = [&](const char* name) -> const std::string* {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  const std::string *format = str("format"), *org = str("orgId"), *wrapped = str("wrappedOdk"),
                    *sealed = str("sealedDbKey");
  auto v = j.find("v");
  // An unsigned 1 passes, while -1, 1.0 and "1" do not. Which format and version are accepted is
  // decided in read_recovery_file.
  if (!format || !org || !wrapped || !sealed || v == j.end() || !v->is_number_unsigned()) return std::nullopt;
  return RecoveryFile{*format, v->get<std::uint64_t>(), *org, *wrapped, *sealed};
}

fs::path recovery_file_path(const fs::path& data_folder) { return data_folder / "db" / "dental.db.recovery"; }

// Succeeds without writing anything when the database has no org id or no org_keys row yet.
DbResult<void> write_recovery_file(const fs::path& data_folder, Db& db, std::span<const std::uint8_t> db_key) {
  auto org_id = db_org_id(db);
  if (!org_id) return {};
  vx::core::SecretBytes odk;
  std::vector<std::uint8_t> wrapped;
  {
    // The inner scope ends the use of the reader before the sealing and the file work start.
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT odk, wrapped_odk FROM org_keys");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
    if (!*row) return {};
    odk = vx::core::SecretBytes(st->column_blob(0));
    wrapped = st->column_blob(1);
  }
  if (odk.size() != 32) return std::unexpected(DbError::key_store("bad ODK length"));
  // A fixed-size span needs exactly 32 bytes behind it, hence the length check just before.
  std::span<const std::uint8_t, 32> odk_key(odk.data(), 32);
  const std::string wrapped_hex = vx::core::to_hex(wrapped);
  const fs::path path = recovery_file_path(data_folder);

  // A file that still matches the org and the wrapped ODK, and whose sealed key opens to this same
  // db_key, is left alone. Any failure on the way falls through to writing a new one.
  if (auto text = read_text(path)) {
    if (auto existing = parse_recovery_file(*text);
        existing && existing->org_id == *org_id && existing->wrapped_odk == wrapped_hex) {
      if (auto sealed = vx::core::from_hex(existing->sealed_db_key)) {
        auto opened = vx::core::open_sealed_bytes(odk_key, bytes_of(*org_id), *sealed);
        if (opened && opened->equals(db_key)) return {};
      }
    }
  }
  // The org id goes into the seal, so opening needs the same org id bytes as well as the ODK.
  auto sealed = vx::core::seal_bytes(odk_key, bytes_of(*org_id), db_key);
  if (!sealed) return std::unexpected(DbError(sealed.error()));
  std::string json = render(*org_id, wrapped_hex, vx::core::to_hex(*sealed));
  fs::path tmp = path;
  tmp += ".tmp";
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return write_file_atomically(path, bytes_of(json), tmp);
}

DbResult<RecoveryFile> read_recovery_file(const fs::path& data_folder) {
  auto text = read_text(recovery_file_path(data_folder));
  if (!text) return std::unexpected(no_file());
  auto file = parse_recovery_file(*text);
  if (!file || file->format != RECOVERY_FILE_FORMAT || file->v != 1) return std::unexpected(no_file());
  return *file;
}

DbResult<std::unique_ptr<Db>> recover_db_key_with_code(const fs::path& data_folder, const RecoverySecret& secret,
                                                       const std::string& app_version) {
  auto file = read_recovery_file(data_folder);
  if (!file) return std::unexpected(file.error());
  auto sealed = vx::core::from_hex(file->sealed_db_key);
  if (!sealed) return std::unexpected(no_file());

  vx::core::SecretBytes odk;
  // The secret is either a code, which must first unwrap the ODK, or the ODK itself.
  if (const auto* code = std::get_if<RecoveryCodeText>(&secret)) {
    auto wrapped = vx::core::from_hex(file->wrapped_odk);
    if (!wrapped) return std::unexpected(no_file());
    auto unwrapped = vx::core::unwrap_key_with_code(*wrapped, code->code);
    if (!unwrapped) return std::unexpected(mismatch());
    odk = std::move(*unwrapped);
  } else {
    odk = std::get<vx::core::SecretBytes>(secret);
  }
  if (odk.size() != 32) return std::unexpected(mismatch());
  auto key = vx::core::open_sealed_bytes(std::span<const std::uint8_t, 32>(odk.data(), 32), bytes_of(file->org_id),
                                         *sealed);
  if (!key) return std::unexpected(mismatch());
  // The secret did open the seal here, so a wrong length is blamed on the file and not on the
  // user's code.
  if (key->size() != 32) return std::unexpected(no_file());

  auto db = open_database((data_folder / "db" / "dental.db").string(), key->span(), app_version);
  if (!db) return std::unexpected(db.error());
  // Checked before the existing key file is touched, so a database of another org leaves it in
  // place.
  auto org = db_org_id(**db);
  if (!org || *org != file->org_id) return std::unexpected(mismatch());

  const fs::path key_path = db_key_path(data_folder);
  std::error_code ec;
  if (fs::exists(key_path, ec)) {
    fs::path old = key_path;
    old += ".old";
    fs::rename(key_path, old, ec);  // best effort: the old file is only kept for reference
  }
  if (auto w = write_db_key_file(key_path, key->span()); !w) return std::unexpected(w.error());
  // Writes a new file only if the database's wrapped ODK differs from the one just used. An error
  // is returned even though the key file has already been stored.
  if (auto w = write_recovery_file(data_folder, **db, key->span()); !w) return std::unexpected(w.error());
  return std::move(*db);
}

}  // namespace vx::db
