// Imports the fuzzer's bytes as a sync file into a store of the clinic that
// made a valid file at start: the input as a whole file (mode 0), or that
// valid file with the input written over it at a chosen place (1), cut at a
// chosen length (2) or with the input appended (3), so that runs reach past
// the sealed stream into the blob records. Never a crash or a read past a
// bound, and every stored blob opens and matches its name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOrg = "0194a000-0000-7000-8000-000000000001";

std::array<std::uint8_t, 32> data_key() {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 5 + 3);
  return k;
}

struct Store {
  fs::path dir;
  fs::path blobs;
  std::unique_ptr<vx::db::Db> db;
};

Store open_store(const fs::path& dir) {
  Store s{dir, dir / "blobs", nullptr};
  fs::create_directories(s.blobs);
  auto key = data_key();
  auto db = vx::db::open_database((dir / "dental.db").string(), key, "1.0.0-fuzz");
  if (!db) {
    std::fprintf(stderr, "the store does not open: %s\n", vx::db::db_error_display(db.error()).c_str());
    std::abort();
  }
  s.db = std::move(*db);
  auto c = s.db->lock_writer();
  auto org = c->prepare("UPDATE local_device SET org_id = ?1");
  if (!org || !org->bind_text(1, kOrg) || !org->run()) std::abort();
  auto st = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
  const std::vector<std::uint8_t> wrapped = {0xde, 0xad, 0x01};
  if (!st || !st->bind_blob(1, key) || !st->bind_blob(2, wrapped) || !st->run()) std::abort();
  s.db->set_org_id(kOrg);
  return s;
}

void write_rows(Store& s) {
  const std::vector<std::uint8_t> picture = {'p', 'i', 'c', 't', 'u', 'r', 'e'};
  auto hash = vx::db::put_blob(s.blobs, *s.db, picture, "image/png");
  if (!hash) std::abort();
  auto r = vx::db::with_write_tx(*s.db, vx::db::Actor{}, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    for (int i = 0; i < 3; ++i) {
      auto p = vx::db::insert_row(tx, "patients", vx::core::new_uuid7_text(), {{"name_en", "Patient " + std::to_string(i)}});
      if (!p) return p;
    }
    return vx::db::insert_row(tx, "attachments", vx::core::new_uuid7_text(),
                              {{"sha256", *hash}, {"mime", std::string("image/png")},
                               {"size_bytes", static_cast<std::int64_t>(picture.size())}});
  });
  if (!r) std::abort();
}

struct World {
  fs::path root;
  Store receiver;
  std::vector<std::uint8_t> valid;
  fs::path input;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    made->root = fs::temp_directory_path() / ("vx-sync-file-fuzz-" + vx::core::new_uuid7_text());
    fs::create_directories(made->root);
    ::setenv("QUILLORA_MACHINE_KEY", (made->root / "machine.key").c_str(), 1);
    Store sender = open_store(made->root / "sender");
    write_rows(sender);
    const fs::path file = made->root / "valid.qlsync";
    if (!vx::sync::export_sync_file(*sender.db, sender.blobs, file, vx::sync::ExportFull{}, {})) std::abort();
    std::ifstream in(file, std::ios::binary);
    made->valid.assign(std::istreambuf_iterator<char>(in), {});
    made->receiver = open_store(made->root / "receiver");
    made->input = made->root / "input.qlsync";
    return made;
  }();
  return *w;
}

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Every stored blob opens under the clinic's key and matches its name.
void check_blobs(World& w) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(w.receiver.blobs, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) std::abort();
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().filename().string();
    if (name.size() != 64) continue;  // a working file of the store
    if (!vx::db::read_blob(w.receiver.blobs, *w.receiver.db, name)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  std::vector<std::uint8_t> file;
  const std::uint8_t mode = size > 0 ? data[0] % 4 : 0;
  const std::uint8_t* rest = size > 0 ? data + 1 : data;
  std::size_t left = size > 0 ? size - 1 : 0;
  if (mode == 0 || left < 4) {
    file.assign(rest, rest + left);
  } else {
    const std::size_t at = u32(rest) % (w.valid.size() + 1);
    rest += 4;
    left -= 4;
    file = w.valid;
    if (mode == 1) {
      for (std::size_t i = 0; i < left && at + i < file.size(); ++i) file[at + i] = rest[i];
    } else if (mode == 2) {
      file.resize(at);
    } else {
      file.insert(file.end(), rest, rest + left);
    }
  }
  {
    std::ofstream out(w.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  auto imported = vx::sync::import_sync_file(*w.receiver.db, w.receiver.blobs, w.input, {});
  if (imported && imported->blobs_received > 0) check_blobs(w);
  return 0;
}
