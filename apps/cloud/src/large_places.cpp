/*
 * Counts the places held in total, by sender and by clinic under one mutex, each successful take
 * being undone by a give_back with the same two names.
 */
#include "large_places.hpp"

#include <algorithm>

namespace vx::cloudsvc {

// 5 places give a clinic share of 2; 0 or 1 gives 1 and 1.
LargePlaces::LargePlaces(std::size_t places)
    : places_(std::max<std::size_t>(places, 1)), clinic_share_(std::max<std::size_t>(places_ / 2, 1)) {}

bool LargePlaces::take(const std::string& sender, const std::string& clinic) {
  std::lock_guard lock(mutex_);
  // Each refusal comes before the first count changes, so a failed take leaves nothing to undo.
  if (taken_ >= places_) return false;
  if (by_sender_.contains(sender)) return false;
  if (!clinic.empty()) {
    const auto held = by_clinic_.find(clinic);
    if (held != by_clinic_.end() && held->second >= clinic_share_) return false;
    ++by_clinic_[clinic];
  }
  ++by_sender_[sender];
  ++taken_;
  return true;
}

void LargePlaces::give_back(const std::string& sender, const std::string& clinic) {
  std::lock_guard lock(mutex_);
  const auto drop = [](std::map<std::string, std::size_t>& counts, const std::string& key) {
    const auto it = counts.find(key);
    if (it == counts.end()) return;
    // An entry left at zero would still refuse its sender, since take tests only for presence.
    if (--it->second == 0) counts.erase(it);
  };
  drop(by_sender_, sender);
  if (!clinic.empty()) drop(by_clinic_, clinic);
  if (taken_ > 0) --taken_;
}

}  // namespace vx::cloudsvc
