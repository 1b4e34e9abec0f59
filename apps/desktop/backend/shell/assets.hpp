#pragma once
// CarriedAssets: the web interface's files (two entry pages, scripts, style
// sheets, the logo, fonts), built into the program as brotli streams, with the
// SHA-256 sources of the scripts for the page policy. Constant for the life of
// the process; read without locks from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/security_policy.hpp"

namespace vx::app {

// One carried file: its request path ("/index.html", "/assets/...") and its
// bytes as one brotli stream.
struct CarriedFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

class CarriedAssets {
 public:
  // `script_hashes` are CSP sources of the form 'sha256-<base64>'.
  CarriedAssets(std::vector<CarriedFile> files, std::vector<std::string> script_hashes);

  // The table built into this program.
  static const CarriedAssets& embedded();

  // Returns the file's decompressed bytes, or nothing when the path is not
  // carried or its stream does not decompress.
  std::optional<std::string> read(std::string_view path) const;
  // Returns the file's carried brotli stream (empty when not carried).
  std::span<const std::uint8_t> stream(std::string_view path) const;
  bool contains(std::string_view path) const;
  // Returns the script hashes followed by the page's own (none are carried).
  std::vector<std::string> hashes_for_page(std::string_view page) const;
  const std::vector<CarriedFile>& files() const { return files_; }

 private:
  const CarriedFile* find(std::string_view path) const;
  std::vector<CarriedFile> files_;  // sorted by path
  std::vector<std::string> script_hashes_;
};

// Returns the carried path that answers `request_path` (query and fragment
// already removed): "" and "/" mean "/index.html"; then the path itself, the
// path with ".html", the path with "/index.html", and finally "/index.html".
std::string resolve_asset_path(const CarriedAssets& assets, std::string_view request_path);

// Returns the content type sent for a carried path.
std::string_view content_type_for(std::string_view path);

// Returns the policy text of a page: the directives joined by "; ", with
// 'self' ensured in script-src and the page's hashes appended to it, and the
// server's own origin appended to connect-src.
std::string page_security_policy(std::span<const PolicyDirective> policy, std::span<const std::string> hashes,
                                 std::string_view own_origin);

struct AssetReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> security_policy;  // pages only
  // The carried stream, given instead of `body` when it was asked for.
  std::span<const std::uint8_t> brotli;
};

// Returns whether an Accept-Encoding value admits "br" (by name or "*", with
// a non-zero weight).
bool accepts_brotli(std::string_view accept_encoding);

// Answers a request for `request_path` from the carried files: the carried
// stream itself when `as_brotli`, else the decompressed file (a stream that
// does not decompress gives status 500).
AssetReply serve_asset(const CarriedAssets& assets, std::string_view request_path,
                       std::span<const PolicyDirective> policy, std::string_view own_origin, bool as_brotli = false);

}  // namespace vx::app
