// Cost of writing a backup file: write_backup_file on a store of the given
// size (default 1 GiB) against a plain copy of the database file (`cp`) and
// against seal_bytes over the same bytes in 4 MiB pieces. Prints the three
// times and the backup's ratio to each.
//
//   build/bench/backup_bench [MiB]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/seal.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/backup_writer.hpp"
#include "vx/db/buffered_file.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/db/db.hpp"

namespace fs = std::filesystem;
using namespace vx::db;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int fail(const char* what, const DbError& e) {
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(e).c_str());
  return 1;
}

// Runs cp with an argument vector; its exit status.
int run_cp(const fs::path& from, const fs::path& to) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  fs::path dir = fs::temp_directory_path() / ("vx-backup-bench-" + vx::core::new_uuid7_text());
  fs::create_directories(dir);
  ::setenv("QUILLORA_MACHINE_KEY", (dir / "machine.key").c_str(), 1);
  vx::core::SecretBytes key(32), odk(32);
  for (std::size_t i = 0; i < 32; ++i) {
    key[i] = static_cast<std::uint8_t>(i);
    odk[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  const fs::path db_file = dir / "dental.db";
  {
    auto db = open_database(db_file.string(), key.span(), "bench");
    if (!db) return fail("open", db.error());
    {
      auto c = (*db)->lock_writer();
      auto keys = c->prepare("INSERT INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
      std::vector<std::uint8_t> wrapped(104, 0x57);
      if (!keys || !keys->bind_blob(1, odk.span()) || !keys->bind_blob(2, wrapped) || !keys->run())
        return std::fprintf(stderr, "org_keys row failed\n"), 1;
      (void)c->exec("CREATE TABLE bulk (b BLOB)");
      auto fill = c->prepare("INSERT INTO bulk VALUES (randomblob(1048576))");
      (void)c->exec("BEGIN");
      for (long i = 0; i < mib; ++i) {
        fill->reset();
        if (!fill->run()) return std::fprintf(stderr, "fill failed\n"), 1;
      }
      (void)c->exec("COMMIT");
      (void)c->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    (*db)->set_org_id(std::string("0194a000-0000-7000-8000-000000000001"));
    const std::uint64_t size = fs::file_size(db_file);
    std::printf("store: %.1f MiB\n", static_cast<double>(size) / 1048576.0);

    auto t0 = std::chrono::steady_clock::now();
    auto info = write_backup_file(**db, std::span<const std::uint8_t, 32>(key.data(), 32), dir / "blobs",
                                  dir / "out" / "bench.qlbak", "bench");
    const double backup_s = seconds_since(t0);
    if (!info) return fail("backup", info.error());

    t0 = std::chrono::steady_clock::now();
    if (run_cp(db_file, dir / "copy.db") != 0) return std::fprintf(stderr, "cp failed\n"), 1;
    const double cp_s = seconds_since(t0);

    // The same bytes sealed piece by piece, read as the writer reads them.
    auto bytes = vx::platform::read_file_bytes(db_file, "database file", std::size_t{1} << 40);
    if (!bytes) return fail("read", DbError::io(bytes.error()));
    t0 = std::chrono::steady_clock::now();
    std::size_t sealed_total = 0;
    for (std::size_t at = 0; at < bytes->size(); at += BACKUP_CHUNK_BYTES) {
      std::size_t n = std::min(BACKUP_CHUNK_BYTES, bytes->size() - at);
      auto sealed = vx::core::seal_bytes(std::span<const std::uint8_t, 32>(odk.data(), 32), {},
                                         std::span<const std::uint8_t>(bytes->data() + at, n));
      if (!sealed) return std::fprintf(stderr, "seal failed\n"), 1;
      sealed_total += sealed->size();
    }
    const double seal_s = seconds_since(t0);

    std::printf("write_backup_file: %.2f s (%llu bytes)\n", backup_s,
                static_cast<unsigned long long>(info->size_bytes));
    std::printf("cp of the database file: %.2f s\n", cp_s);
    std::printf("seal_bytes in 4 MiB pieces: %.2f s (%zu bytes)\n", seal_s, sealed_total);
    std::printf("backup / cp: %.1fx\n", backup_s / cp_s);
    std::printf("backup / seal: %.1fx\n", backup_s / seal_s);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
