/*
 * Each item becomes a header, followed by data for a file that has content, and libarchive passes
 * the finished bytes to a callback that appends them to a vector. One flag carries success through
 * the open, the entries and the close; a failure anywhere empties the result, so callers must
 * check for an empty vector. Names, modes and link targets are not checked here.
 */
#pragma once
// Test support: tar archives written in memory with libarchive, compressed
// with zstd unless asked otherwise, holding whatever entries a test names,
// the ones no release may hold included. For tests only.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx::platform::testing {

struct ArchiveItem {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  Kind kind = Kind::File;
  unsigned mode = 0644;
  std::string content;  // a file's bytes, or a link's target
};

inline ArchiveItem file_item(std::string name, std::string content, unsigned mode = 0644) {
  return {std::move(name), ArchiveItem::Kind::File, mode, std::move(content)};
}
inline ArchiveItem folder_item(std::string name) { return {std::move(name), ArchiveItem::Kind::Folder, 0755, {}}; }

// The archive of `items` in order; empty when libarchive refused.
inline std::vector<std::uint8_t> write_tar(const std::vector<ArchiveItem>& items, bool zstd = true) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (zstd) archive_write_add_filter_zstd(a);
  // Stops libarchive from padding the last block to full size.
  archive_write_set_bytes_in_last_block(a, 1);
  auto write = [](archive*, void* data, const void* buffer, std::size_t n) -> la_ssize_t {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(data);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bytes->insert(bytes->end(), p, p + n);
    // Returning the full count tells libarchive that all of the bytes were taken.
    return static_cast<la_ssize_t>(n);
  };
  bool ok = archive_write_open(a, &out, nullptr, write, nullptr) == ARCHIVE_OK;
  for (const ArchiveItem& item : items) {
    if (!ok) break;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    switch (item.kind) {
      case ArchiveItem::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // Must be set before the header is written, because a tar header states the length of the
        // data after it.
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::Folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case ArchiveItem::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, item.content.c_str());
        break;
      case ArchiveItem::Kind::Hardlink:
        // A hard link is a regular file entry that names its target; it gets no data, as `content`
        // is that target.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, item.content.c_str());
        break;
    }
    archive_entry_set_perm(e, item.mode);
    // Anything but ARCHIVE_OK counts as a failure, warnings included.
    ok = archive_write_header(a, e) == ARCHIVE_OK;
    if (ok && item.kind == ArchiveItem::Kind::File && !item.content.empty()) {
      ok = archive_write_data(a, item.content.data(), item.content.size()) ==
           static_cast<la_ssize_t>(item.content.size());
    }
    archive_entry_free(e);
  }
  // Closing comes first in the condition so that it runs after a failure too. It also flushes what
  // the filter still holds: `out` is complete only from here on.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  if (!ok) out.clear();
  return out;
}

}  // namespace vx::platform::testing
