#pragma once
// Working files of writers that save into a folder someone chose (an export,
// a saved copy, a PDF, a sync file): named `<name>.<id>.tmp` or
// `<name>.<id>.stream` beside the file being written, `id` a UUID text. A
// writer holds each of its working files locked (flock) from its creation
// until it is renamed into place or removed, so a killed writer's files are
// the ones nobody holds. Each writer removes the leftovers there before it
// writes, and notes the folder in one of the program's own (a
// WorkingFolderNote) for as long as it writes, so the next start sweeps a
// folder a killed writer left files in, which may never be written to again
// (a flash drive). Stateless; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

// The working file `<file name of target>.<id>.<extension>` (extension "tmp"
// or "stream") beside `target`.
std::filesystem::path working_file_path(const std::filesystem::path& target, std::string_view id,
                                        std::string_view extension);

// Whether `name` has the form of a working file.
bool is_working_file_name(std::string_view name);

// A working file made by this writer and held for as long as this lives.
class WorkingFile {
 public:
  // Creates `path` exclusively (mode 0600, no link followed) and locks it;
  // the errno value when it exists or cannot be made.
  static std::expected<WorkingFile, int> create(const std::filesystem::path& path);

  int fd() const { return fd_.get(); }
  // Closes the file, which ends the hold; close's result.
  int close() { return fd_.close(); }

 private:
  explicit WorkingFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Removes from `folder` the working files whose writer is gone: the files
// sharing one `<name>.<id>` go together, and only when none of them is held.
// Only regular files are looked at, no link is followed and no other kind is
// opened; failures are ignored.
void remove_unheld_working_files(const std::filesystem::path& folder);

// A note in `notes_folder` (a folder of the program's own) that a writer is
// saving into `folder`: written before the writer's first working file is
// made, removed when this is destroyed, after its last one has gone. A writer
// killed in between leaves the note for sweep_noted_folders at the next
// start. No note with an empty `notes_folder`; one that cannot be written is
// left out (the save goes on, and the next save into that folder still
// sweeps it).
class WorkingFolderNote {
 public:
  WorkingFolderNote(const std::filesystem::path& notes_folder, const std::filesystem::path& folder);
  ~WorkingFolderNote();
  WorkingFolderNote(WorkingFolderNote&& other) noexcept;
  WorkingFolderNote& operator=(WorkingFolderNote&&) = delete;
  WorkingFolderNote(const WorkingFolderNote&) = delete;
  WorkingFolderNote& operator=(const WorkingFolderNote&) = delete;

 private:
  std::filesystem::path note_;
};

// Hands the folder each note in `notes_folder` names to `sweep`, then
// removes the note. A note that names no absolute path is removed unread;
// links and other kinds of file are left alone.
void sweep_noted_folders(const std::filesystem::path& notes_folder,
                         const std::function<void(const std::filesystem::path&)>& sweep);

// Why a save into a chosen place did not happen: something that is no file
// stands at the name (a folder, a device, a FIFO, a socket), the folder is
// not there, or the system failed otherwise (`errno_value`).
enum class SaveFailure { NotAFile, NoFolder, Io };
struct SaveError {
  SaveFailure kind = SaveFailure::Io;
  int errno_value = 0;
};

// Whether a save may put its file at `target`: nothing there, a regular file
// or a link (a rename replaces the link itself, never what it names). A
// folder, a device, a FIFO or a socket at that name is refused, so no save
// ever writes into it or renames over it; so is a folder that is not there.
// Nothing is opened.
std::expected<void, SaveError> check_save_target(const std::filesystem::path& target);

// Saves `contents` as `path`, whole or not at all: `path` checked first
// (check_save_target), the leftovers of killed writers in its folder removed,
// the folder noted in `notes_folder` (none when empty) while a held working
// file is written, fsynced and renamed over `path`, and the folder fsynced.
// The first failure; `path` is then as it was and no working file stays.
std::expected<void, SaveError> save_file_replacing(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> contents,
                                                   const std::filesystem::path& notes_folder);

}  // namespace vx::platform
