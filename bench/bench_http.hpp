#pragma once
// Commands posted to the running program over loopback HTTP/1.1 by a small
// client of plain sockets, so that the benchmark decides how connections are
// used: one kept alive across calls (opened again when the server ends it),
// or a new one for every call.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vx::bench {

struct HttpReply {
  int status = 0;
  std::string head;
  std::string body;
  bool closes = false;  // the server ends the connection after this reply
};

// One HTTP/1.1 connection to 127.0.0.1:port. Nagle's delay is off on this
// side, as in browsers, so only the server's side decides.
class HttpConnection {
 public:
  explicit HttpConnection(int port) : port_(port) {}
  ~HttpConnection() { close(); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  int reconnects() const { return opened_ > 0 ? opened_ - 1 : 0; }

  std::optional<HttpReply> request(const std::string& method, const std::string& path, const std::string& cookie,
                                   const std::string& body = {}) {
    if (fd_ < 0 && !open()) return std::nullopt;
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!cookie.empty()) text += "Cookie: " + cookie + "\r\n";
    if (method == "POST") {
      text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n" + body;
    if (!send_all(text)) return std::nullopt;
    auto reply = read_reply();
    if (!reply || reply->closes) close();
    return reply;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close();
      return false;
    }
    ++opened_;
    buffer_.clear();
    return true;
  }

  bool send_all(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  std::optional<HttpReply> read_reply() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    HttpReply reply;
    reply.head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    if (reply.head.size() < 12) return std::nullopt;
    reply.status = std::atoi(reply.head.c_str() + 9);
    const std::string head = lower(reply.head);
    std::size_t length = 0;
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      length = static_cast<std::size_t>(std::strtoull(head.c_str() + at + 17, nullptr, 10));
    }
    reply.closes = head.find("\r\nconnection: close") != std::string::npos;
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }

  int port_;
  int fd_ = -1;
  int opened_ = 0;
  std::string buffer_;
};

}  // namespace vx::bench
