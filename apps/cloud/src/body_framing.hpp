#pragma once
// How a request's body is framed, as its header says: read once by the
// server's waiting thread, to know where the body ends, and by the request
// thread, to refuse a framing that leaves that end to a guess.

#include <httplib.h>

#include <cstdint>

namespace vx::cloudsvc {

struct BodyFraming {
  enum class Kind { None, Length, Chunked, Bad };
  Kind kind = Kind::None;
  std::uint64_t length = 0;     // for Length
  const char* fault = nullptr;  // for Bad: what is wrong, for the refusal
};

BodyFraming body_framing(const httplib::Request& head);

}  // namespace vx::cloudsvc
