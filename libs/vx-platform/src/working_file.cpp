#include "vx/platform/working_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::platform {

namespace {

constexpr std::string_view kExtensions[] = {"tmp", "stream"};
constexpr std::size_t kIdChars = 36;
// Tries at making a working file while other writers sweep its folder: a try
// is lost to one sweep passing over it, or waits a millisecond for it, so a
// few are already rare and this many are a second of sweeps.
constexpr int kCreateAttempts = 1000;

// The `<name>.<id>` of a working file's name; none for any other name.
std::optional<std::string_view> working_stem(std::string_view name) {
  for (std::string_view ext : kExtensions) {
    if (name.size() < ext.size() + kIdChars + 3 || !name.ends_with(ext)) continue;
    const std::string_view stem = name.substr(0, name.size() - ext.size() - 1);
    if (name[stem.size()] != '.') continue;
    const std::size_t dot = stem.size() - kIdChars - 1;
    if (stem[dot] != '.' || dot == 0) continue;
    if (vx::core::parse_uuid(stem.substr(dot + 1))) return stem;
  }
  return std::nullopt;
}

// The file at `path` opened and locked, when it is a regular file nobody
// holds; none when it is held or is no regular file. An absent file counts
// as not held (`absent` set).
std::optional<UniqueFd> lock_unheld(const fs::path& path, bool& absent) {
  absent = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    absent = errno == ENOENT;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) {
    absent = errno == ENOENT;
    return std::nullopt;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return fd;
}

// Whether `path` still names the file open as `fd`.
bool names_file(const fs::path& path, int fd) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
         open.st_dev == named.st_dev;
}

int sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

}  // namespace

fs::path working_file_path(const fs::path& target, std::string_view id, std::string_view extension) {
  std::string name = target.filename().string();
  name += '.';
  name += id;
  name += '.';
  name += extension;
  return target.parent_path() / name;
}

bool is_working_file_name(std::string_view name) { return working_stem(name).has_value(); }

std::expected<WorkingFile, int> WorkingFile::create(const fs::path& path) {
  // Another writer's sweep of the folder may lock the new file in the moment
  // before this writer does, and then remove it. The name carries this
  // writer's own new id, so whatever stands there on a later try is the file
  // this writer made: it is opened again (or made again, once the sweep has
  // removed it) until the lock and the name are this writer's.
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const int exclusive = attempt == 0 ? O_EXCL : 0;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | exclusive | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.ok()) return std::unexpected(errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return std::unexpected(errno);
      // A sweep holds it: it goes, or is let go, once that sweep has looked
      // at the rest of the folder.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0) return std::unexpected(errno);
    if (!S_ISREG(held.st_mode)) return std::unexpected(EEXIST);
    if (!names_file(path, fd.get())) continue;
    // A file a sweep let go again was never written to; made anew, it is empty.
    if (attempt > 0 && ::ftruncate(fd.get(), 0) != 0) return std::unexpected(errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
    return WorkingFile(std::move(fd));
  }
  return std::unexpected(EBUSY);
}

void remove_unheld_working_files(const fs::path& folder) {
  std::map<std::string, std::vector<fs::path>> by_stem;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const auto stem = working_stem(name)) by_stem[std::string(*stem)].push_back(it->path());
  }
  for (const auto& [stem, files] : by_stem) {
    // Every file of the writer is locked before the group is touched, and
    // the locks are given up only once the names are gone.
    std::vector<std::pair<UniqueFd, fs::path>> locks;
    bool held = false;
    for (const fs::path& f : files) {
      bool absent = false;
      auto lock = lock_unheld(f, absent);
      if (lock) {
        locks.emplace_back(std::move(*lock), f);
      } else if (!absent) {
        held = true;
        break;
      }
    }
    if (held) continue;
    // A lock taken on a file another sweep removed in the meantime is no
    // hold on the name: a writer may have made its new file there since.
    // Only a name that is still the locked file goes.
    for (const auto& [lock, name] : locks) {
      if (names_file(name, lock.get())) ::unlink(name.c_str());
    }
  }
}

namespace {

constexpr std::string_view kNoteExtension = ".folder";
constexpr std::size_t kNoteMaxBytes = 16 * 1024;

// 0 once all of `bytes` is written, else the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

WorkingFolderNote::WorkingFolderNote(const fs::path& notes_folder, const fs::path& folder) {
  if (notes_folder.empty()) return;
  std::error_code ec;
  const fs::path named = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return;
  fs::create_directories(notes_folder, ec);
  if (ec) return;
  const fs::path note = notes_folder / (vx::core::new_uuid7_text() + std::string(kNoteExtension));
  UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return;
  // On the disk before the first working file, so a power cut leaves it too.
  if (write_all(fd.get(), named.native()) != 0 || ::fsync(fd.get()) != 0) {
    ::unlink(note.c_str());
    return;
  }
  note_ = note;
}

WorkingFolderNote::~WorkingFolderNote() {
  if (!note_.empty()) ::unlink(note_.c_str());
}

WorkingFolderNote::WorkingFolderNote(WorkingFolderNote&& other) noexcept : note_(std::exchange(other.note_, {})) {}

void sweep_noted_folders(const fs::path& notes_folder, const std::function<void(const fs::path&)>& sweep) {
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(notes_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->path().extension() == kNoteExtension && fs::is_regular_file(fs::symlink_status(it->path(), type_ec)))
      notes.push_back(it->path());
  }
  for (const fs::path& note : notes) {
    auto text = read_file_text(note, "working folder note", kNoteMaxBytes);
    if (text && !text->empty() && text->find('\0') == std::string::npos) {
      const fs::path folder(*text);
      if (folder.is_absolute()) sweep(folder);
    }
    ::unlink(note.c_str());
  }
}

std::expected<void, SaveError> check_save_target(const fs::path& target) {
  if (target.empty() || !target.has_filename()) return std::unexpected(SaveError{SaveFailure::NotAFile, EISDIR});
  struct stat folder {};
  const fs::path parent = target.parent_path();
  if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return std::unexpected(SaveError{SaveFailure::NoFolder, e});
    return std::unexpected(SaveError{SaveFailure::Io, e});
  }
  if (!S_ISDIR(folder.st_mode)) return std::unexpected(SaveError{SaveFailure::NoFolder, ENOTDIR});
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(SaveError{SaveFailure::Io, errno});
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return {};
  return std::unexpected(SaveError{SaveFailure::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : EEXIST});
}

std::expected<void, SaveError> save_file_replacing(const fs::path& path, std::span<const std::uint8_t> contents,
                                                   const fs::path& notes_folder) {
  if (auto usable = check_save_target(path); !usable) return std::unexpected(usable.error());
  remove_unheld_working_files(path.parent_path());
  // Outlives the working file: gone only once that file is renamed or removed.
  const WorkingFolderNote note(notes_folder, path.parent_path());
  const fs::path tmp = working_file_path(path, vx::core::new_uuid7_text(), "tmp");
  const auto io = [](int e) { return SaveError{e == ENOENT || e == ENOTDIR ? SaveFailure::NoFolder : SaveFailure::Io, e}; };
  auto file = WorkingFile::create(tmp);
  if (!file) return std::unexpected(io(file.error()));
  const auto failed = [&](SaveError e) -> std::expected<void, SaveError> {
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  };
  const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (const int e = write_all(file->fd(), bytes); e != 0) return failed(io(e));
  if (::fsync(file->fd()) != 0) return failed(io(errno));
  // Something that is no file may have come to the name while this wrote:
  // looked at again just before the rename, which would replace it.
  if (auto usable = check_save_target(path); !usable) return failed(usable.error());
  // Renamed while still held, so no sweep can take it in between.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    return failed(e == EISDIR || e == ENOTEMPTY || e == EEXIST ? SaveError{SaveFailure::NotAFile, e} : io(e));
  }
  (void)file->close();
  if (const int e = sync_folder(path.parent_path()); e != 0) return std::unexpected(SaveError{SaveFailure::Io, e});
  return {};
}

}  // namespace vx::platform
