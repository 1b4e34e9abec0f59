/*
 * Lists the sync files in a folder that this store could take in, and answers two questions about
 * version vectors. Listing reads no more than each candidate's header and keeps files of the
 * store's own organisation sent by another device, oldest first.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "vx/platform/unique_fd.hpp"
#include "vx/sync/file_format.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync {

namespace fs = std::filesystem;

namespace {

// The text after the last dot, a dot in first place not counting.
std::string_view extension_of(std::string_view name) {
  // "a.b.vxsync" gives "vxsync", while ".vxsync" and "name." both give an empty text.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

void order_sync_files(std::vector<SyncFileEntry>& entries) {
  // Stable, so files created at the same time keep their incoming order.
  std::stable_sort(entries.begin(), entries.end(), [](const SyncFileEntry& a, const SyncFileEntry& b) {
    return a.manifest.created_at < b.manifest.created_at;
  });
}

std::vector<SyncFileEntry> list_sync_files(vx::db::Db& db, const fs::path& folder) {
  std::vector<SyncFileEntry> out;
  const std::optional<std::string> org = vx::db::db_org_id(db);
  if (!org) return out;
  std::error_code ec;
  // With the error code, a folder that cannot be read gives an empty list instead of an exception.
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string_view ext = extension_of(name);
    if (ext != "qlsync" && ext != "vxsync") continue;
    // Found, not chosen: a link is not followed.
    auto fd = open_sync_file(it->path(), vx::platform::LinkRule::Refuse);
    if (!fd) continue;
    FdReader reader(fd->get());
    auto head = read_sync_file_header(reader);
    // A file that fails to open or parse is passed over, so it does not hide the others.
    if (!head) continue;
    if (head->manifest.sender_device == db.device_id() || head->manifest.org_id != *org) continue;
    out.push_back(SyncFileEntry{it->path(), std::move(head->manifest)});
  }
  order_sync_files(out);
  return out;
}

vx::db::DbResult<VersionVector> load_version_vector_locked(vx::db::Db& db) {
  vx::db::ConnGuard conn = db.lock_reader();
  return vx::db::load_version_vector(*conn);
}

bool version_vector_covers(const VersionVector& local, const VersionVector& other) {
  for (const auto& [device, seq] : other) {
    auto it = local.find(device);
    // A missing device counts as 0: {A:3} covers {A:2, B:0} but not {B:1}.
    const std::int64_t have = it == local.end() ? 0 : it->second;
    if (seq > have) return false;
  }
  return true;
}

}  // namespace vx::sync
