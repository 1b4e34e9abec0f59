/*
 * Computes SHA-256 over data that arrives in pieces, either on the calling thread or on a
 * background one. The worker queues views of the caller's bytes without copying them, and its
 * single thread hashes them in queue order. Each queued piece gets a ticket, and a buffer may be
 * reused or freed only once wait_for has returned for its ticket. Finishing ends the digest, so it
 * comes once, after the last update.
 */
#include "vx/db/store/sha256_stream.hpp"

#include <openssl/evp.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "vx/core/hex.hpp"

namespace vx::db {

// libcrypto's digest uses the processor's SHA instructions where there are
// any: several times faster over a backup's gigabytes than a portable one.
struct Sha256Stream::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // Fails only without memory or without the digest itself: nothing to hash with.
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256Stream::finish_hex() {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1 || length != 32) std::abort();
  return vx::core::to_hex(std::span<const std::uint8_t>(digest, length));
}

struct Sha256Worker::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::span<const std::uint8_t>> pieces;
  std::uint64_t queued = 0;
  std::uint64_t hashed = 0;
  bool stopping = false;
  Sha256Stream stream;
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !pieces.empty(); });
      // Checked before the queue: on destruction the pieces still waiting are dropped, not hashed.
      if (stopping) return;
      const std::span<const std::uint8_t> piece = pieces.front();
      pieces.pop_front();
      lock.unlock();
      // Hashed without the lock, so that callers can queue more meanwhile. finish_hex cannot touch
      // the stream now, since it waits until hashed equals queued, and hashed grows only after
      // this call.
      stream.update(piece);
      lock.lock();
      ++hashed;
      changed.notify_all();
    }
  }
};

Sha256Worker::Sha256Worker() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

Sha256Worker::~Sha256Worker() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->pieces.clear();
  }
  state_->changed.notify_all();
  // Waits for a piece in progress, so the caller's bytes must outlive this join.
  state_->thread.join();
}

std::uint64_t Sha256Worker::update(std::span<const std::uint8_t> bytes) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->pieces.push_back(bytes);
    ticket = ++state_->queued;
  }
  state_->changed.notify_all();
  return ticket;
}

void Sha256Worker::wait_for(std::uint64_t ticket) {
  std::unique_lock lock(state_->mutex);
  // Pieces are hashed in ticket order, so hashed = 3 means that tickets 1, 2 and 3 are all done.
  state_->changed.wait(lock, [&] { return state_->hashed >= ticket; });
}

std::string Sha256Worker::finish_hex() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->hashed == state_->queued; });
  return state_->stream.finish_hex();
}

}  // namespace vx::db
