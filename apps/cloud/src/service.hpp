#pragma once
// The service: every request is routed to its handler inside one
// transaction of its own, committed when the answer is not a failure of the
// service's (5xx), so a refusal's record (a nonce, a refused release in the
// log, a failed sign-in) is kept and a half-done change never is. A process
// keeps nothing but its connections: any number of them can serve one
// database behind one address.

#include <cstdint>
#include <functional>

#include "call.hpp"
#include "config.hpp"
#include "notices.hpp"
#include "pg.hpp"

namespace vx::cloudsvc {

class Service {
 public:
  using Clock = std::function<std::int64_t()>;  // ms since 1970

  Service(const Config& config, PgPool& pool, Notices& notices, Clock clock);

  Answer serve(const Call& call);

 private:
  const Config& config_;
  PgPool& pool_;
  Notices& notices_;
  Clock clock_;
};

// The wall clock in ms.
std::int64_t wall_clock_ms();

}  // namespace vx::cloudsvc
