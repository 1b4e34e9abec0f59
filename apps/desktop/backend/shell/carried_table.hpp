#pragma once
// The table of carried files that the build generates from the interface's
// build folder: paths sorted, each pointing at its brotli stream built into
// the program's read-only data. Constant; for shell/assets.cpp only.

#include <cstddef>
#include <cstdint>

namespace vx::app::carried {

struct Entry {
  const char* path;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

extern const Entry kFiles[];
extern const std::size_t kFileCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;

}  // namespace vx::app::carried
