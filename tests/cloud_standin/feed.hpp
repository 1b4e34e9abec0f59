#pragma once
// The stand-in's update feed: the manifest text served as GET /latest.json
// and the release files served as GET /releases/<name>, both set by the
// control request "feed" {manifest, files: {name: base64}}. Counts the feed
// requests it answers. Thread-safe: one mutex over everything.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

class Feed {
 public:
  // True when `path` is one of the feed's.
  static bool serves(const std::string& path) { return path == "/latest.json" || path.starts_with("/releases/"); }
  // The fault target of a feed path: "feed-manifest" or "feed-file" with the
  // file's name as the action.
  static std::pair<std::string, std::string> fault_target(const std::string& path);

  // Replaces the manifest and the files; false when the body is malformed.
  bool set(const nlohmann::json& body);
  // The bytes at `path` (counted as a request), or none when nothing is there.
  std::optional<std::string> get(const std::string& path);
  // Counts a request that a fault answered instead.
  void count();
  std::int64_t requests() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> manifest_;
  std::map<std::string, std::string> files_;
  std::int64_t requests_ = 0;
};

}  // namespace standin
