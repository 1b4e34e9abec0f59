#pragma once
// How many body bytes a request may carry, decided from its line and headers
// before any of its body is read: the sign-in, token and account routes and
// every call that carries no device signature take a small body, a signed
// call a larger one, and only the uploads (a binary push, the doctors'
// digest, a storage address signed for a PUT) the largest. A request whose
// declared length is over its bound is refused without its body being read.

#include <cstddef>
#include <cstdint>

#include "call.hpp"
#include "config.hpp"

namespace vx::cloudsvc {

inline constexpr std::size_t kSmallBody = std::size_t{64} << 10;
inline constexpr std::size_t kSignedCallBody = std::size_t{1} << 20;
inline constexpr std::size_t kReportBody = std::size_t{8} << 20;
inline constexpr std::size_t kUploadBody = std::size_t{256} << 20;  // `upload_max_mib` at most
// The largest upload the program makes that has a bound of its own: a
// stored file (an attachment or a clinical image of at most 50 MiB) with
// its magic and seal, 4 + 40 + 52,428,800 bytes; its snapshots are at most
// 52,428,800. Its pushes are cut to 3.5 MB, but one saved change (an import)
// goes whole, however large: 256 MiB is for those.
inline constexpr std::size_t kLargestProgramFile = 52'428'844;
// `upload_max_mib` below this refuses such a file for good.
inline constexpr std::int64_t kProgramFileMib = static_cast<std::int64_t>((kLargestProgramFile + (1 << 20) - 1) >> 20);

// `call`'s method, path, query and headers (names in lower case); its body is not looked at.
std::size_t body_bound(const Config& config, const Call& call, std::int64_t now_ms);

}  // namespace vx::cloudsvc
