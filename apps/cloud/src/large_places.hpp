#pragma once
// The places a process has for bodies over 1 MiB being received, shared so
// that no one sender holds them all: at most one per sender (a computer,
// for its pushes and its uploads to the storage addresses it was handed
// alike) and at most half of them (at least one) per clinic. A sender's
// header is all the service knows of it while the body comes, and a device
// id is no secret (every sync file names one): a header naming one device
// holds one place, never every clinic's.
//
// Thread-safe.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace vx::cloudsvc {

class LargePlaces {
 public:
  explicit LargePlaces(std::size_t places);

  // Takes a place for `sender` of `clinic` (empty: a sender of no known
  // clinic, held only to the sender's own place and the total); false when
  // the sender already holds one, its clinic its share, or all are taken.
  bool take(const std::string& sender, const std::string& clinic);
  // Gives back a place `take` gave.
  void give_back(const std::string& sender, const std::string& clinic);

  std::size_t places() const { return places_; }
  std::size_t clinic_share() const { return clinic_share_; }

 private:
  const std::size_t places_;
  const std::size_t clinic_share_;
  std::mutex mutex_;
  std::size_t taken_ = 0;
  std::map<std::string, std::size_t> by_sender_, by_clinic_;
};

}  // namespace vx::cloudsvc
