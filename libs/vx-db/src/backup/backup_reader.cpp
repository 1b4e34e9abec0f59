#include "vx/db/backup/backup_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <cerrno>
#include <map>
#include <set>

#include "vx/core/hex.hpp"
#include "vx/core/seal.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/buffered_file.hpp"
#include "vx/db/store/sha256_stream.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

DbError corrupt() { return DbError::validation("backup_corrupt"); }
DbError not_vxbak() { return DbError::validation("backup_not_vxbak"); }

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

struct RecordHead {
  std::uint8_t kind = 0;
  std::uint32_t length = 0;
};

// A record head whose record must fit in the `room` bytes from here.
DbResult<RecordHead> read_record_head(BufferedFileReader& in, std::uint64_t room) {
  std::array<std::uint8_t, BACKUP_RECORD_HEAD_BYTES> raw{};
  if (!in.read_exact(raw)) return std::unexpected(corrupt());
  RecordHead head{raw[0], get_u32_le(std::span<const std::uint8_t, 4>(raw.data() + 1, 4))};
  if (head.length > BACKUP_RECORD_MAX_BYTES || BACKUP_RECORD_HEAD_BYTES + head.length > room)
    return std::unexpected(corrupt());
  return head;
}

// Whether `odk` opens the backup's first database chunk (the first kind-1
// record in file order, whatever blobs stand before it). Failures to read
// count as no.
bool opens_first_chunk(BufferedFileReader& in, const BackupHead& head, std::span<const std::uint8_t, 32> odk) {
  std::uint64_t at = head.data_start;
  if (!in.seek(at)) return false;
  while (at < head.manifest_offset) {
    auto rec = read_record_head(in, head.manifest_offset - at);
    if (!rec) return false;
    at += BACKUP_RECORD_HEAD_BYTES + rec->length;
    if (rec->kind != static_cast<std::uint8_t>(BackupRecordKind::DbChunk)) {
      if (!in.seek(at)) return false;
      continue;
    }
    std::vector<std::uint8_t> sealed(rec->length);
    if (!in.read_exact(sealed)) return false;
    const std::string ad = backup_associated_data(head.header.org_id, "db", 0);
    return vx::core::open_sealed_bytes(odk, bytes_of(ad), sealed).has_value();
  }
  return false;
}

// The manifest record at M, opened and parsed.
DbResult<Manifest> read_manifest(BufferedFileReader& in, const BackupHead& head,
                                 std::span<const std::uint8_t, 32> odk) {
  if (auto r = in.seek(head.manifest_offset); !r) return std::unexpected(r.error());
  auto rec = read_record_head(in, head.file_size - head.manifest_offset);
  if (!rec) return std::unexpected(rec.error());
  std::vector<std::uint8_t> sealed(rec->length);
  if (!in.read_exact(sealed)) return std::unexpected(corrupt());
  if (rec->kind != static_cast<std::uint8_t>(BackupRecordKind::Manifest)) return std::unexpected(corrupt());
  std::string ad = backup_associated_data(head.header.org_id, "manifest", 0);
  // The plaintext holds the database key: SecretBytes wipes it on every path.
  auto plain = vx::core::open_sealed_bytes(odk, bytes_of(ad), sealed);
  if (!plain) {
    // A key that opens the backup's own records is the right one: the
    // manifest is damaged, and telling it a wrong code would have the right
    // code typed again and again against the sign-in throttle.
    if (opens_first_chunk(in, head, odk)) return std::unexpected(corrupt());
    return std::unexpected(DbError::validation("backup_wrong_code"));
  }
  auto manifest = parse_backup_manifest_json(plain->view());
  if (!manifest) return std::unexpected(corrupt());
  if (manifest->format != BACKUP_FORMAT || manifest->org_id != head.header.org_id) return std::unexpected(corrupt());
  return std::move(*manifest);
}

// Puts one verified stored blob in place under `blob_dir`, unless something
// is already there: the store's own atomic write, so that two extractions
// into one folder never leave a torn file under the final name.
DbResult<void> place_blob(const fs::path& blob_dir, const std::string& name, std::span<const std::uint8_t> stored) {
  fs::path target = blob_file_path(blob_dir, name);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) return {};
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(DbError::io(ec));
  return write_file_atomically(target, stored);
}

// The walk over the data records and the totals it keeps.
class RecordWalk {
 public:
  RecordWalk(const Manifest& manifest, const ExtractTargets& targets, std::span<const std::uint8_t, 32> odk)
      : manifest_(manifest), targets_(targets), odk_(odk) {
    // A name listed twice indexes its later entry; the count check catches it.
    for (const BlobEntry& entry : manifest.blobs) index_[entry.sha] = &entry;
  }

  DbResult<void> run(BufferedFileReader& in, const BackupHead& head, BufferedFileWriter* db_out) {
    std::uint64_t at = head.data_start;
    // One buffer for every record: it grows to the largest and is not
    // cleared again for each.
    std::vector<std::uint8_t> buffer;
    while (at < head.manifest_offset) {
      auto rec = read_record_head(in, head.manifest_offset - at);
      if (!rec) return std::unexpected(rec.error());
      if (buffer.size() < rec->length) buffer.resize(rec->length);
      std::span<std::uint8_t> payload(buffer.data(), rec->length);
      if (!in.read_exact(payload)) return std::unexpected(corrupt());
      DbResult<void> done;
      if (rec->kind == static_cast<std::uint8_t>(BackupRecordKind::DbChunk)) {
        done = take_chunk(payload, db_out);
      } else if (rec->kind == static_cast<std::uint8_t>(BackupRecordKind::Blob)) {
        done = take_blob(payload);
      } else {
        done = std::unexpected(corrupt());
      }
      if (!done) return done;
      at += BACKUP_RECORD_HEAD_BYTES + rec->length;
    }
    if (at != head.manifest_offset || chunks_ != manifest_.db_chunks || bytes_ != manifest_.db_bytes ||
        digest_.finish_hex() != manifest_.db_sha256 || seen_.size() != manifest_.blobs.size())
      return std::unexpected(corrupt());
    return {};
  }

 private:
  DbResult<void> take_chunk(std::span<const std::uint8_t> sealed, BufferedFileWriter* db_out) {
    std::string ad = backup_associated_data(manifest_.org_id, "db", chunks_);
    auto plain = vx::core::open_sealed_bytes(odk_, bytes_of(ad), sealed);
    if (!plain) return std::unexpected(corrupt());
    // The digest is taken on its own thread while the next chunk is read and
    // opened; each plaintext is kept (and wiped when dropped) until hashed.
    const std::uint64_t ticket = digest_.update(plain->span());
    if (db_out) {
      if (auto w = db_out->write(plain->span()); !w) return w;
    }
    bytes_ += plain->size();
    ++chunks_;
    hashing_.push_back(InFlight{ticket, std::move(*plain)});
    while (hashing_.size() > kChunksInFlight) {
      digest_.wait_for(hashing_.front().ticket);
      hashing_.pop_front();
    }
    return {};
  }

  DbResult<void> take_blob(std::span<const std::uint8_t> payload) {
    if (payload.size() < BACKUP_BLOB_NAME_BYTES) return std::unexpected(corrupt());
    std::string name = vx::core::to_hex(payload.first(BACKUP_BLOB_NAME_BYTES));
    if (manifest_.blobs.empty()) return std::unexpected(corrupt());
    auto it = index_.find(name);
    if (it == index_.end()) return std::unexpected(corrupt());
    std::span<const std::uint8_t> stored = payload.subspan(BACKUP_BLOB_NAME_BYTES);
    if (stored.size() != it->second->size || sha256_hex(stored) != it->second->stored_sha256)
      return std::unexpected(corrupt());
    if (!seen_.insert(name).second) return std::unexpected(corrupt());
    if (targets_.blob_dir) return place_blob(*targets_.blob_dir, name, stored);
    return {};
  }

 private:
  const Manifest& manifest_;
  const ExtractTargets& targets_;
  std::span<const std::uint8_t, 32> odk_;
  std::map<std::string, const BlobEntry*> index_;
  std::set<std::string> seen_;
  // Opened chunks whose digest is still being taken, oldest first; declared
  // before the digest, so that its thread is stopped before they are wiped.
  struct InFlight {
    std::uint64_t ticket;
    vx::core::SecretBytes plain;
  };
  static constexpr std::size_t kChunksInFlight = 2;
  std::deque<InFlight> hashing_;
  Sha256Worker digest_;
  std::uint32_t chunks_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace

DbResult<BackupHead> read_backup_header(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(DbError::io(errno));
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length < BACKUP_HEAD_BYTES + BACKUP_TRAILER_BYTES) return std::unexpected(not_vxbak());
  BufferedFileReader in(fd);
  if (auto r = in.seek(0); !r) return std::unexpected(r.error());
  std::array<std::uint8_t, BACKUP_HEAD_BYTES> front{};
  if (!in.read_exact(std::span(front).first(8))) return std::unexpected(corrupt());
  if (!std::equal(BACKUP_MAGIC.begin(), BACKUP_MAGIC.end(), front.begin())) return std::unexpected(not_vxbak());
  if (!in.read_exact(std::span(front).subspan(8))) return std::unexpected(corrupt());
  const std::uint32_t header_length = get_u32_le(std::span<const std::uint8_t, 4>(front.data() + 8, 4));
  if (header_length > BACKUP_HEADER_MAX_BYTES ||
      header_length + BACKUP_HEAD_BYTES + BACKUP_TRAILER_BYTES > length)
    return std::unexpected(corrupt());
  std::vector<std::uint8_t> header_bytes(header_length);
  if (!in.read_exact(header_bytes)) return std::unexpected(corrupt());
  auto header = parse_backup_header_json(text_of(header_bytes));
  if (!header) return std::unexpected(corrupt());
  if (header->format != BACKUP_FORMAT || header->v != BACKUP_VERSION) return std::unexpected(not_vxbak());

  if (auto r = in.seek(length - BACKUP_TRAILER_BYTES); !r) return std::unexpected(r.error());
  std::array<std::uint8_t, BACKUP_TRAILER_BYTES> trailer{};
  if (!in.read_exact(trailer)) return std::unexpected(corrupt());
  const std::uint64_t manifest_offset = get_u64_le(std::span<const std::uint8_t, 8>(trailer.data(), 8));
  if (!std::equal(BACKUP_END_MAGIC.begin(), BACKUP_END_MAGIC.end(), trailer.begin() + 8))
    return std::unexpected(corrupt());
  const std::uint64_t data_start = BACKUP_HEAD_BYTES + header_length;
  if (manifest_offset < data_start || manifest_offset >= length - BACKUP_TRAILER_BYTES)
    return std::unexpected(corrupt());
  return BackupHead{std::move(*header), data_start, manifest_offset, length};
}

DbResult<vx::platform::UniqueFd> open_backup_file(const fs::path& path) {
  auto fd = vx::platform::open_regular_file(path);
  if (fd) return std::move(*fd);
  if (fd.error() == EINVAL || fd.error() == EISDIR) return std::unexpected(not_vxbak());
  return std::unexpected(DbError::validation("backup_unreadable"));
}

DbResult<ReadBackup> read_backup_file(const fs::path& path, std::span<const std::uint8_t, 32> odk,
                                      const ExtractTargets& targets) {
  auto fd = open_backup_file(path);
  if (!fd) return std::unexpected(fd.error());
  return read_backup_fd(fd->get(), odk, targets);
}

DbResult<ReadBackup> read_backup_fd(int fd, std::span<const std::uint8_t, 32> odk, const ExtractTargets& targets) {
  auto head = read_backup_header(fd);
  if (!head) return std::unexpected(head.error());
  BufferedFileReader in(fd);
  auto manifest = read_manifest(in, *head, odk);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto r = in.seek(head->data_start); !r) return std::unexpected(r.error());

  std::optional<BufferedFileWriter> db_out;
  if (targets.db_path) {
    auto created = BufferedFileWriter::create(*targets.db_path);
    if (!created) return std::unexpected(created.error());
    db_out.emplace(std::move(*created));
  }
  RecordWalk walk(*manifest, targets, odk);
  if (auto r = walk.run(in, *head, db_out ? &*db_out : nullptr); !r) return std::unexpected(r.error());
  if (db_out) {
    if (auto r = db_out->close(); !r) return std::unexpected(r.error());
  }
  return ReadBackup{std::move(*manifest), std::move(*head)};
}

}  // namespace vx::db
