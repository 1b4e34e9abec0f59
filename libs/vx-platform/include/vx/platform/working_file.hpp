#pragma once
// Working files of writers that save into a folder someone chose (an export,
// a saved copy, a PDF, a sync file, a backup): named `<name>.<id>.tmp` or
// `<name>.<id>.stream` beside the file being written (a backup's own forms
// are its writer's), `id` a UUID text. A writer holds each of its working
// files locked (flock) from its creation until it is renamed into place or
// removed. Before its first working file it writes a note (a
// WorkingFolderNote) in a folder of the program's own, naming the folder and
// the working files it may make there, and holds the note locked for as long
// as it writes: a note nobody holds is a killed writer's, and only the files
// it names are ever swept, so nothing of anyone else's that merely looks like
// a working file is touched. Stateless but for the notes; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

// The working file `<file name of target>.<id>.<extension>` (extension "tmp"
// or "stream") beside `target`.
std::filesystem::path working_file_path(const std::filesystem::path& target, std::string_view id,
                                        std::string_view extension);

// Whether `name` has the form of a working file.
bool is_working_file_name(std::string_view name);

// How long a note of a folder that is not there (a flash drive not plugged
// in, a share not reachable) is kept for a later start: leftovers older than
// this are no longer worth a look.
inline constexpr std::int64_t kWorkingNoteKeptMs = 30LL * 24 * 60 * 60 * 1000;

// A note in `notes_folder` (a folder of the program's own) that a writer is
// saving into `folder` and may make there the working files `names` (plain
// file names): on the disk before the writer's first working file is made,
// held locked and removed when this is destroyed, after its last one has
// gone. A writer killed in between leaves the note for the sweeps below. No
// note with an empty `notes_folder`; one that cannot be written is left out
// (the save goes on, and its leftovers, if it is killed, stay).
class WorkingFolderNote {
 public:
  WorkingFolderNote(const std::filesystem::path& notes_folder, const std::filesystem::path& folder,
                    const std::vector<std::string>& names);
  ~WorkingFolderNote();
  WorkingFolderNote(WorkingFolderNote&& other) noexcept;
  WorkingFolderNote& operator=(WorkingFolderNote&&) = delete;
  WorkingFolderNote(const WorkingFolderNote&) = delete;
  WorkingFolderNote& operator=(const WorkingFolderNote&) = delete;

  // Whether the note was written.
  bool written() const { return !note_.empty(); }

 private:
  std::filesystem::path note_;
  UniqueFd held_;
};

// What a sweep of the notes did.
struct WorkingNoteSweep {
  std::size_t removed = 0;  // working files removed
  std::size_t kept = 0;     // notes kept for a later sweep: their folder was not there
};

// Takes up each note in `notes_folder` that no writer holds: in its folder,
// each file it names that is a regular file nobody holds goes (no link is
// followed, no other kind of node is opened or removed), then the note goes.
// A note whose folder is not there is kept for a later sweep, until it is
// older than kWorkingNoteKeptMs at `now_ms`; a note that cannot be read, or
// names no absolute folder, goes unread. Failures are ignored.
WorkingNoteSweep sweep_working_notes(const std::filesystem::path& notes_folder, std::int64_t now_ms);

// The same for the notes of `folder` alone, before a writer saves there: what
// a killed writer left in it goes, and no other folder is looked at.
void remove_noted_working_files(const std::filesystem::path& notes_folder, const std::filesystem::path& folder);

// Why a save into a chosen place did not happen: something that is no file
// stands at the name (a folder, a device, a FIFO, a socket), the folder is
// not there, or the system failed otherwise (`errno_value`).
enum class SaveFailure { NotAFile, NoFolder, Io };
struct SaveError {
  SaveFailure kind = SaveFailure::Io;
  int errno_value = 0;
};

// A working file made by this writer and held for as long as this lives.
// Once made, its name is never used again to open, read or truncate it:
// every byte goes through the held descriptor, and the name is looked at
// only to see whether it still is this file. Dropped before it is placed,
// it removes its name, and only while that name is still this file: what
// anyone else put there is left as it is.
class WorkingFile {
 public:
  // Creates `path` exclusively (mode 0600, no link followed) and locks it;
  // the errno value when it exists or cannot be made.
  static std::expected<WorkingFile, int> create(const std::filesystem::path& path);

  ~WorkingFile();
  WorkingFile(WorkingFile&& other) noexcept;
  WorkingFile& operator=(WorkingFile&&) = delete;
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Whether `path` names this file (device and inode, no link followed).
  bool is_named(const std::filesystem::path& path) const;
  // Renames the file over `target`, still held (so no sweep takes it in
  // between), and only while its working name is this file, checked just
  // before and `target` just after: a name swapped while the file was
  // written (a link, a FIFO, a folder, another file) is never moved into
  // place as if it were the save, nor followed. NotAFile when either name
  // was not this file or something no file stands at `target`; the folder
  // is then as the swap left it (nothing of anyone else's removed) and this
  // file, where it still has its name, goes when this is dropped.
  std::expected<void, SaveError> place(const std::filesystem::path& target);
  // Closes the file, which ends the hold; close's result.
  int close() { return fd_.close(); }

 private:
  WorkingFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;  // empty once placed
};

// Whether a save may put its file at `target`: nothing there, a regular file
// or a link (a rename replaces the link itself, never what it names). A
// folder, a device, a FIFO or a socket at that name is refused, so no save
// ever writes into it or renames over it; so is a folder that is not there.
// Nothing is opened.
std::expected<void, SaveError> check_save_target(const std::filesystem::path& target);

// Saves `contents` as `path`, whole or not at all: `path` checked first
// (check_save_target), the leftovers of killed writers in its folder removed
// (remove_noted_working_files), the folder and the working file noted in
// `notes_folder` (none when empty) while that file, held, is written and
// fsynced through its descriptor and placed over `path` (WorkingFile::place),
// and the folder fsynced. The first failure (NotAFile when the working name
// was swapped meanwhile); no working file of the save's then stays, and
// `path` is as it was, or as the swap left it.
std::expected<void, SaveError> save_file_replacing(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> contents,
                                                   const std::filesystem::path& notes_folder);

}  // namespace vx::platform
