// The sockets the running program accepts: a small reply on a kept-alive
// connection must leave at once, not wait for the client to acknowledge the
// reply's head, so every accepted socket has Nagle's delay turned off.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "program.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::UniqueFd;

bool same_endpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

std::optional<sockaddr_in> local_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return addr;
}

std::optional<sockaddr_in> peer_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return addr;
}

// Sends one request and reads until the reply's head and a little of its
// body have come; the connection stays open.
std::string exchange(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string reply;
  char buffer[4096];
  while (reply.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

// A copy of the program's own socket for the connection from `client`.
UniqueFd program_side_of(pid_t pid, int client) {
  const auto client_local = local_of(client);
  const auto client_peer = peer_of(client);
  if (!client_local || !client_peer) return UniqueFd();
  UniqueFd program(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!program.ok()) return UniqueFd();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:")) continue;
    UniqueFd copy(static_cast<int>(
        ::syscall(SYS_pidfd_getfd, program.get(), std::stoi(entry.path().filename().string()), 0)));
    if (!copy.ok()) continue;
    const auto local = local_of(copy.get());
    const auto peer = peer_of(copy.get());
    if (local && peer && same_endpoint(*local, *client_peer) && same_endpoint(*peer, *client_local)) return copy;
  }
  return UniqueFd();
}

TEST(ReplySocketProcess, AnAcceptedConnectionSendsWithoutNaglesDelay) {
  DataFolder folder;
  Program program(folder.root(), {},
                  {"XDG_DATA_HOME=" + (folder.root() / "xdg").string(),
                   "LOCALAPPDATA=" + (folder.root() / "local").string()});
  ASSERT_TRUE(program.started());
  auto line = program.next_line();
  ASSERT_TRUE(line);
  auto launch = parse_launch_line(*line);
  ASSERT_TRUE(launch) << *line;

  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(client.ok());
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(launch->port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&server), sizeof server), 0);

  // Two requests on one connection: the second is served on the kept-alive
  // socket, the case where the delay used to fall.
  const std::string request = "GET /ipc/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(launch->port) +
                              "\r\nConnection: keep-alive\r\n\r\n";
  for (int i = 0; i < 2; ++i) {
    const std::string reply = exchange(client.get(), request);
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 405")) << reply;
  }

  UniqueFd accepted = program_side_of(program.pid(), client.get());
  ASSERT_TRUE(accepted.ok()) << "the program's socket of this connection was not found";
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(::getsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace vx::app
