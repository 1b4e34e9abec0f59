#include "vx/platform/working_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/platform/file_read.hpp"

namespace fs = std::filesystem;

namespace vx::platform {

namespace {

constexpr std::string_view kExtensions[] = {"tmp", "stream"};
constexpr std::size_t kIdChars = 36;

// A held note is `<id>.folder`; while its writer makes it, `<id>.folder-new`.
constexpr std::string_view kNoteEnd = ".folder";
constexpr std::string_view kPendingNoteEnd = ".folder-new";
constexpr std::size_t kNoteMaxBytes = 64 * 1024;
// Tries at making a note: one is lost only when a sweep took its pending
// file for a killed writer's in the moment before it was locked.
constexpr int kNoteAttempts = 3;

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
// holds; none when it is held, absent or no regular file (never opened then,
// and no link followed).
std::optional<UniqueFd> lock_unheld(const fs::path& path) {
  auto fd = open_regular_file(path, LinkRule::Refuse);
  if (!fd) return std::nullopt;
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return std::move(*fd);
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

// A folder as notes name it: absolute, without "." or ".." parts or a
// trailing separator, so that two spellings of one folder compare equal.
std::optional<fs::path> noted_form(const fs::path& folder) {
  std::error_code ec;
  fs::path named = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
  if (ec) return std::nullopt;
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  return named;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A note's text: the folder, then each name, every one after a NUL (which no
// path holds).
std::string note_text(const fs::path& folder, const std::vector<std::string>& names) {
  std::string text = folder.native();
  for (const std::string& name : names) {
    text += '\0';
    text += name;
  }
  return text;
}

struct NoteContents {
  fs::path folder;
  std::vector<std::string> names;
};

// None unless the text names an absolute folder and only plain names.
std::optional<NoteContents> read_note_text(std::string_view text) {
  NoteContents note;
  std::size_t at = text.find('\0');
  note.folder = fs::path(std::string(text.substr(0, at)));
  if (!note.folder.is_absolute()) return std::nullopt;
  while (at != std::string_view::npos) {
    const std::size_t next = text.find('\0', at + 1);
    const std::string_view name = text.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    if (!is_plain_name(name)) return std::nullopt;
    note.names.emplace_back(name);
    at = next;
  }
  return note;
}

std::int64_t modified_ms(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return std::int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

bool is_folder(const fs::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Takes up the notes of `notes_folder` nobody holds, those of `only` alone
// when it is given: a note of another folder is let go untouched.
WorkingNoteSweep sweep_notes(const fs::path& notes_folder, std::int64_t now_ms, const std::optional<fs::path>& only) {
  WorkingNoteSweep done;
  std::error_code ec;
  std::vector<fs::path> notes;
  for (fs::directory_iterator it(notes_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(kNoteEnd) || name.ends_with(kPendingNoteEnd)) notes.push_back(it->path());
  }
  for (const fs::path& note : notes) {
    // A link or any other kind of node at a note's name is no note.
    auto held = lock_unheld(note);
    if (!held || !names_file(note, held->get())) continue;
    // A pending note was let go before its writer named anything.
    const bool pending = note.filename().string().ends_with(kPendingNoteEnd);
    std::optional<NoteContents> contents;
    if (!pending) {
      if (const auto text = read_open_file_text(held->get(), kNoteMaxBytes)) contents = read_note_text(*text);
    }
    if (only && (!contents || *only != contents->folder)) continue;
    if (contents && !is_folder(contents->folder)) {
      if (now_ms - modified_ms(held->get()) < kWorkingNoteKeptMs) {
        ++done.kept;
        continue;
      }
    } else if (contents) {
      for (const std::string& name : contents->names) {
        const fs::path file = contents->folder / name;
        // Only a name that is still the locked file goes.
        if (auto lock = lock_unheld(file); lock && names_file(file, lock->get()) && ::unlink(file.c_str()) == 0)
          ++done.removed;
      }
    }
    // Removed while still held, so no other sweep takes it up twice.
    ::unlink(note.c_str());
  }
  return done;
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
  // Non-blocking until it is known to be the file made here.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd.ok()) return std::unexpected(errno);
  // From here on the name is this file's, to be removed if the save fails.
  WorkingFile file(std::move(fd), path);
  // The name is this writer's new own: a sweep takes only the names of a
  // killed writer's note, so the lock is free. It tells anyone looking that
  // the file is being written.
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno);
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return file;
}

WorkingFile::~WorkingFile() {
  // Whatever came to the name in its place is someone else's.
  if (fd_.ok() && !path_.empty() && names_file(path_, fd_.get())) ::unlink(path_.c_str());
}

WorkingFile::WorkingFile(WorkingFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

bool WorkingFile::is_named(const fs::path& path) const { return fd_.ok() && names_file(path, fd_.get()); }

std::expected<void, SaveError> WorkingFile::place(const fs::path& target) {
  const SaveError swapped{SaveFailure::NotAFile, ESTALE};
  // Something that is no file may have come to the target while this wrote:
  // looked at again just before the rename, which would replace it.
  if (auto usable = check_save_target(target); !usable) return std::unexpected(usable.error());
  if (!is_named(path_)) return std::unexpected(swapped);
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    const int e = errno;
    if (e == EISDIR || e == ENOTEMPTY || e == EEXIST) return std::unexpected(SaveError{SaveFailure::NotAFile, e});
    return std::unexpected(SaveError{e == ENOENT || e == ENOTDIR ? SaveFailure::NoFolder : SaveFailure::Io, e});
  }
  // Whatever the rename moved is at the target now; unless it is this file,
  // the working name was swapped in the moment before, and the save did not
  // happen. What the swap put there is not this writer's to remove: it goes
  // back to the name it was put at, when that name is still free, so the
  // target holds nothing this writer did not make.
  if (!is_named(target)) {
    (void)::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    path_.clear();
    return std::unexpected(swapped);
  }
  path_.clear();
  return {};
}

WorkingFolderNote::WorkingFolderNote(const fs::path& notes_folder, const fs::path& folder,
                                     const std::vector<std::string>& names) {
  if (notes_folder.empty()) return;
  const auto named = noted_form(folder);
  if (!named) return;
  for (const std::string& name : names) {
    if (!is_plain_name(name)) return;
  }
  std::error_code ec;
  fs::create_directories(notes_folder, ec);
  if (ec) return;
  const std::string text = note_text(*named, names);
  for (int attempt = 0; attempt < kNoteAttempts; ++attempt) {
    const std::string id = vx::core::new_uuid7_text();
    const fs::path pending = notes_folder / (id + std::string(kPendingNoteEnd));
    const fs::path note = notes_folder / (id + std::string(kNoteEnd));
    UniqueFd fd(::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) return;
    // Held for the writer's whole course, so only a killed writer's note is
    // ever free. A sweep that took the new file the moment before holds it
    // only while it removes it.
    if (::flock(fd.get(), LOCK_EX) != 0) {
      ::unlink(pending.c_str());
      return;
    }
    // On the disk before the first working file, so a power cut leaves it too.
    if (write_all(fd.get(), text) != 0 || ::fsync(fd.get()) != 0) {
      ::unlink(pending.c_str());
      return;
    }
    if (::rename(pending.c_str(), note.c_str()) != 0) {
      // That sweep took it for a killed writer's: made anew.
      if (errno == ENOENT) continue;
      ::unlink(pending.c_str());
      return;
    }
    (void)sync_folder(notes_folder);
    note_ = note;
    held_ = std::move(fd);
    return;
  }
}

WorkingFolderNote::~WorkingFolderNote() {
  // Removed before the lock goes with the descriptor.
  if (!note_.empty()) ::unlink(note_.c_str());
}

WorkingFolderNote::WorkingFolderNote(WorkingFolderNote&& other) noexcept
    : note_(std::exchange(other.note_, {})), held_(std::move(other.held_)) {}

WorkingNoteSweep sweep_working_notes(const fs::path& notes_folder, std::int64_t now_ms) {
  return sweep_notes(notes_folder, now_ms, std::nullopt);
}

void remove_noted_working_files(const fs::path& notes_folder, const fs::path& folder) {
  if (notes_folder.empty()) return;
  const auto named = noted_form(folder);
  if (!named) return;
  // The folder is there, the writer about to save into it: no note of it is
  // kept for its absence, so the time does not matter.
  (void)sweep_notes(notes_folder, 0, *named);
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
  remove_noted_working_files(notes_folder, path.parent_path());
  const fs::path tmp = working_file_path(path, vx::core::new_uuid7_text(), "tmp");
  // Outlives the working file: gone only once that file is renamed or removed.
  const WorkingFolderNote note(notes_folder, path.parent_path(), {tmp.filename().string()});
  const auto io = [](int e) { return SaveError{e == ENOENT || e == ENOTDIR ? SaveFailure::NoFolder : SaveFailure::Io, e}; };
  auto file = WorkingFile::create(tmp);
  if (!file) return std::unexpected(io(file.error()));
  // From here a failure drops the working file, which removes it where its
  // name is still its own.
  const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (const int e = write_all(file->fd(), bytes); e != 0) return std::unexpected(io(e));
  if (::fsync(file->fd()) != 0) return std::unexpected(io(errno));
  if (auto placed = file->place(path); !placed) return std::unexpected(placed.error());
  (void)file->close();
  if (const int e = sync_folder(path.parent_path()); e != 0) return std::unexpected(SaveError{SaveFailure::Io, e});
  return {};
}

}  // namespace vx::platform
