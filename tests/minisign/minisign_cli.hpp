#pragma once
// Test support: a minisign key pair made by the minisign command in a fresh
// temporary folder (no password), and signatures of byte strings made with
// it. The folder and the secret key go when the value is dropped. For tests
// only.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace minisign_cli {

// Runs `argv` with its output discarded; true when it exited 0.
inline bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(n >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

class KeyPair {
 public:
  // A new key pair, or none when the command is missing or failed.
  static std::optional<KeyPair> make() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-minisign-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    KeyPair keys(pattern);
    if (!run({"minisign", "-G", "-W", "-p", (keys.dir_ / "key.pub").string(), "-s", (keys.dir_ / "key.sec").string()})) {
      return std::nullopt;
    }
    return keys;
  }
  KeyPair(KeyPair&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}
  KeyPair& operator=(KeyPair&& other) noexcept {
    std::swap(dir_, other.dir_);
    return *this;
  }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The key line of a public-key file's text (after its comment line).
  static std::string public_line(const std::string& file_text) {
    const std::size_t start = file_text.find('\n') + 1;
    const std::size_t end = file_text.find('\n', start);
    return file_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  // The text of the public-key file, and its base64 (the settings' form).
  std::string public_key_file() const { return read_text(dir_ / "key.pub"); }
  std::string public_key_base64() const { return base64(public_key_file()); }
  // Where the secret key lies (no password), for tools that sign themselves,
  // and the public key beside it.
  std::filesystem::path secret_key_file() const { return dir_ / "key.sec"; }
  std::filesystem::path public_key_path() const { return dir_ / "key.pub"; }

  // The text of the signature file of `bytes` with `trusted_comment`;
  // `legacy` asks for the signature of the file itself ("Ed").
  std::optional<std::string> sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const {
    const auto file = dir_ / "payload";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const auto sig = dir_ / "payload.minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                     "-x", sig.string(), "-t", trusted_comment};
    if (legacy) argv.push_back("-l");
    if (!run(argv)) return std::nullopt;
    return read_text(sig);
  }
  // The signature file's base64 (the manifest's form).
  std::optional<std::string> sign_base64(std::string_view bytes, const std::string& trusted_comment,
                                         bool legacy = false) const {
    auto text = sign(bytes, trusted_comment, legacy);
    if (!text) return std::nullopt;
    return base64(*text);
  }

 private:
  explicit KeyPair(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

}  // namespace minisign_cli
