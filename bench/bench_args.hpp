#pragma once
// A benchmark's command line: "--help" (or "-h") anywhere prints the usage
// and stops it, and a positional argument that should be a whole number and
// is not prints the usage as an error, instead of running with atoi's 0.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace vx::bench {

class Args {
 public:
  Args(int argc, char** argv, const char* usage) : argc_(argc), argv_(argv), usage_(usage) {}

  // The exit status when the bench should not run: 0 after printing the
  // usage for "--help", 2 when one of the first `numbers` positional
  // arguments is not a whole number (every argument, by default).
  std::optional<int> refused(int numbers = 1 << 20) const {
    for (int i = 1; i < argc_; ++i) {
      const std::string_view a = argv_[i];
      if (a == "--help" || a == "-h") return std::printf("usage: %s\n", usage_), 0;
    }
    for (int i = 1; i < argc_ && i <= numbers; ++i)
      if (!whole(argv_[i])) return std::fprintf(stderr, "not a number: %s\nusage: %s\n", argv_[i], usage_), 2;
    return std::nullopt;
  }

  // The positional argument at `index` (from 1), or `fallback` when absent.
  long long number(int index, long long fallback) const {
    return index < argc_ ? std::strtoll(argv_[index], nullptr, 10) : fallback;
  }

 private:
  static bool whole(const char* text) {
    char* end = nullptr;
    (void)std::strtoll(text, &end, 10);
    return *text != '\0' && *end == '\0';
  }

  int argc_;
  char** argv_;
  const char* usage_;
};

}  // namespace vx::bench
