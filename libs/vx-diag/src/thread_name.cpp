/*
 * Keeps each thread's name in fixed thread-local buffers, raw and redacted, so a signal handler
 * can read either form without building it. Setting a name fills both; until then the readers fall
 * back to "main" or "unnamed".
 */
#include "vx/diag/thread_name.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "thread_name_internal.hpp"
#include "vx/diag/redact.hpp"

namespace vx::diag {
namespace {

struct ThreadName {
  bool named = false;
  char raw[kThreadNameMaxBytes + 1] = {};
  // Kept redacted beside the raw form because the signal path cannot redact.
  char redacted[kThreadNameMaxBytes + 1] = {};
};

// initial-exec: reading the slot from a signal handler must never allocate.
thread_local ThreadName t_name __attribute__((tls_model("initial-exec")));

std::size_t cut_at_char_boundary(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s.size();
  // s[n] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back, so a
  // letter straddling the limit goes whole.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

void copy_into(char (&dst)[kThreadNameMaxBytes + 1], std::string_view src) {
  const std::size_t n = cut_at_char_boundary(src, kThreadNameMaxBytes);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

bool is_first_thread() noexcept { return ::syscall(SYS_gettid) == ::getpid(); }

}  // namespace

void set_thread_name(std::string_view name) {
  copy_into(t_name.raw, name);
  // Cut a second time, because redaction can lengthen the text: a short mail address becomes
  // "<email>".
  copy_into(t_name.redacted, redact_log_text(t_name.raw));
  t_name.named = true;
}

std::string current_thread_name() { return detail::thread_name_for_signal(); }

namespace detail {

const char* thread_name_for_signal() noexcept {
  if (t_name.named) return t_name.raw;
  return is_first_thread() ? "main" : "unnamed";
}

const char* redacted_thread_name_for_signal() noexcept {
  if (t_name.named) return t_name.redacted;
  return is_first_thread() ? "main" : "unnamed";
}

}  // namespace detail
}  // namespace vx::diag
