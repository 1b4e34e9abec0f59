#pragma once
// The service: every request is routed to its handler inside one
// transaction of its own, committed when the answer is not a failure of the
// service's (5xx), so a refusal's record (a nonce, a refused release in the
// log, a failed sign-in) is kept and a half-done change never is. A process
// keeps nothing but its connections: any number of them can serve one
// database behind one address.
//
// What an operator watches goes to the log, one line each with its
// priority (log_line.hpp): a call slower than `slow_ms`, the database away or
// refusing writes (answered 503, which clients retry), and, counted by kind
// and source over a minute (refusal_tally.hpp), refused device signatures
// and throttled sign-ins.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "call.hpp"
#include "config.hpp"
#include "log_line.hpp"
#include "notices.hpp"
#include "pg.hpp"
#include "refusal_tally.hpp"

namespace vx::cloudsvc {

// What a request's header alone earned, before its body is read.
struct HeadCheck {
  std::optional<Answer> refusal;  // answered from the header: the body is never read
  std::string sender;             // who sent it: a device (its calls, its storage uploads), an owner's account
  std::string clinic;             // the sender's clinic, when known
  // The most body bytes its sender may send, once known (an unknown
  // computer's introduction), when less than its route's bound.
  std::size_t bound = std::numeric_limits<std::size_t>::max();
};

class Service {
 public:
  using Clock = std::function<std::int64_t()>;  // ms since 1970
  using Log = std::function<void(Priority priority, const std::string& text)>;

  Service(const Config& config, PgPool& pool, Notices& notices, Clock clock, Log log = standard_log);

  // `call.remote_addr` is the connection's peer; behind a trusted proxy the
  // client it forwards for takes its place.
  Answer serve(Call call);
  // Before the body of `head` is read (it has none): every check its header
  // allows on its route (the publishable key, the route itself, the
  // session, the device's signature header), in a read-only transaction,
  // the refusal logged as `serve` logs it; and who sent it.
  HeadCheck screen(Call head);

  // Writes the line to the standard log.
  static void standard_log(Priority priority, const std::string& text);

  // Logs the refusals counted over the intervals that are over by now (the
  // calls log them too, as they come); at a stop, all that were counted.
  void log_refusals_due();
  void log_all_refusals();

 private:
  Answer serve_once(const Call& call);
  // A transaction on a connection of the pool, or the answer for why there
  // is none. An idle connection the database dropped (a restart) fails
  // first, before anything was done: the idle ones go, and a new one is
  // tried once.
  std::expected<std::pair<PgPool::Lease, PgTransaction>, Answer> begin(bool read_only = false);
  // The answer for a failed database step `what`.
  Answer failed(const std::string& what, const PgError& e);
  // The log lines an operator watches for, after `call`, begun at
  // `started_ms`, was answered `a` at `now_ms`.
  void watch(const Call& call, const Answer& a, std::int64_t started_ms, std::int64_t now_ms);

  const Config& config_;
  PgPool& pool_;
  Notices& notices_;
  Clock clock_;
  Log log_;
  RefusalTally refusals_;
};

// The wall clock in ms.
std::int64_t wall_clock_ms();

}  // namespace vx::cloudsvc
