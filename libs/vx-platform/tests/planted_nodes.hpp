#pragma once
// Nodes that are no file of the program's, put where it expects one (what
// anyone who can write into a shared folder can do), and a writer killed in
// the middle of its save: the fixtures of the tests that hold the rule that
// no such node blocks the program, is followed, or is removed.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vx/platform/working_file.hpp"

namespace vx::platform::testing {

enum class NodeKind { Fifo, Socket, Link, Folder };

inline constexpr NodeKind kPlantedKinds[] = {NodeKind::Fifo, NodeKind::Socket, NodeKind::Link, NodeKind::Folder};

inline const char* node_kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Fifo: return "fifo";
    case NodeKind::Socket: return "socket";
    case NodeKind::Link: return "link";
    case NodeKind::Folder: return "folder";
  }
  return "?";
}

inline std::filesystem::file_type node_file_type(NodeKind kind) {
  switch (kind) {
    case NodeKind::Fifo: return std::filesystem::file_type::fifo;
    case NodeKind::Socket: return std::filesystem::file_type::socket;
    case NodeKind::Link: return std::filesystem::file_type::symlink;
    case NodeKind::Folder: return std::filesystem::file_type::directory;
  }
  return std::filesystem::file_type::none;
}

// A socket's name at `path` (bound, then closed: the name stays), so a test
// has a special file of its own instead of pointing at a system path.
inline bool make_socket_file(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A node of `kind` at `path`; a link names `link_target`. A FIFO made here
// has no writer: whatever opens it to read without O_NONBLOCK waits for ever.
inline bool plant_node(NodeKind kind, const std::filesystem::path& path, const std::filesystem::path& link_target) {
  std::error_code ec;
  switch (kind) {
    case NodeKind::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case NodeKind::Socket: return make_socket_file(path);
    case NodeKind::Link: std::filesystem::create_symlink(link_target, path, ec); return !ec;
    case NodeKind::Folder: return std::filesystem::create_directory(path, ec) && !ec;
  }
  return false;
}

// A writer killed between its working files and its rename, in a child
// process: its note in `notes` of `folder` naming `names`, and a working file
// at each of the names in `made`. Nothing of it is destroyed, as after a kill.
// False when the child did not get as far as its kill.
inline bool killed_writer(const std::filesystem::path& notes, const std::filesystem::path& folder,
                          const std::vector<std::string>& names, const std::vector<std::string>& made) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    auto* note = new WorkingFolderNote(notes, folder, names);
    bool all = note->written();
    // Kept to the kill: a working file dropped removes its name.
    auto* files = new std::vector<WorkingFile>;
    for (const std::string& name : made) {
      auto file = WorkingFile::create(folder / name);
      all = file.has_value() && all;
      if (file) files->push_back(std::move(*file));
    }
    ::kill(::getpid(), all ? SIGKILL : SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vx::platform::testing
