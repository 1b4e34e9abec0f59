/*
 * Holds the update feed in memory: set swaps in new contents, get looks them up by path and counts
 * each lookup, found or not.
 */
#include "feed.hpp"

#include "vx/core/ids.hpp"

namespace standin {

// Expects a path that serves() accepts, as a path shorter than the prefix makes substr throw.
// "/releases/a.zip" gives the action "a.zip".
std::pair<std::string, std::string> Feed::fault_target(const std::string& path) {
  if (path == "/latest.json") return {"feed-manifest", ""};
  return {"feed-file", path.substr(std::string_view("/releases/").size())};
}

// A missing or null manifest or files entry clears what was held before.
bool Feed::set(const nlohmann::json& body) {
  if (!body.is_object()) return false;
  std::optional<std::string> manifest;
  if (auto it = body.find("manifest"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) return false;
    manifest = it->get<std::string>();
  }
  std::map<std::string, std::string> files;
  if (auto it = body.find("files"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) return false;
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return false;
      auto bytes = vx::core::base64_decode_with_alphabet(value.get<std::string>(), vx::core::Base64Alphabet::Standard,
                                                         true);
      if (!bytes) return false;
      files[name] = std::string(bytes->begin(), bytes->end());
    }
  }
  // Everything is decoded before the lock is taken, so a malformed body leaves the old feed
  // untouched and readers see either the old pair or the new one.
  std::lock_guard lock(mutex_);
  manifest_ = std::move(manifest);
  files_ = std::move(files);
  return true;
}

std::optional<std::string> Feed::get(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++requests_;
  if (path == "/latest.json") return manifest_;
  auto it = files_.find(path.substr(std::string_view("/releases/").size()));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void Feed::count() {
  std::lock_guard lock(mutex_);
  ++requests_;
}

std::int64_t Feed::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace standin
