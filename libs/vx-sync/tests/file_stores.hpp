#pragma once
// Stores for the sync file tests: a store of the clinic with its key row and
// a blob folder of its own, and a temporary folder for the files.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sync_stores.hpp"
#include "vx/sync/byte_io.hpp"
#include "vx/sync/file_format.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::sync::testing {

inline std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_all(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file with its Manifest changed and everything after the head kept.
inline void rewrite_head(const fs::path& file, const std::function<void(Manifest&)>& change) {
  std::vector<std::uint8_t> bytes = read_all(file);
  MemoryReader reader(bytes);
  auto head = read_sync_file_header(reader);
  ASSERT_TRUE(head);
  change(head->manifest);
  auto encoded = encode_sync_file_head(head->manifest);
  ASSERT_TRUE(encoded);
  encoded->insert(encoded->end(), bytes.begin() + static_cast<std::ptrdiff_t>(head->body_offset), bytes.end());
  write_all(file, *encoded);
}

// The file with one byte of its sealed stream flipped, halfway through it.
inline void flip_stream_byte(const fs::path& file) {
  std::vector<std::uint8_t> bytes = read_all(file);
  MemoryReader reader(bytes);
  auto head = read_sync_file_header(reader);
  ASSERT_TRUE(head);
  std::uint64_t len = 0;
  for (int i = 7; i >= 0; --i) len = (len << 8) | bytes[head->body_offset + static_cast<std::size_t>(i)];
  bytes[head->body_offset + 8 + len / 2] ^= 0x01;
  write_all(file, bytes);
}

// A store with the clinic's key row and a blob folder of its own.
class FileStore {
 public:
  explicit FileStore(const std::string& org = kOrgId) : store_(org) {
    blobs_ = fs::temp_directory_path() / ("vx-blobs-" + vx::core::new_uuid7_text());
    fs::create_directories(blobs_);
    auto c = store_.db().lock_writer();
    auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
    auto key = data_key();
    const std::vector<std::uint8_t> wrapped = {0xde, 0xad, 0x01};
    EXPECT_TRUE(st && st->bind_blob(1, key) && st->bind_blob(2, wrapped) && st->run());
  }
  ~FileStore() {
    std::error_code ec;
    fs::remove_all(blobs_, ec);
  }
  vx::db::Db& db() { return store_.db(); }
  std::string device() const { return store_.device(); }
  const fs::path& blobs() const { return blobs_; }

 private:
  SyncStore store_;
  fs::path blobs_;
};

using TempFolder = vx::test_support::TempDir;

}  // namespace vx::sync::testing
