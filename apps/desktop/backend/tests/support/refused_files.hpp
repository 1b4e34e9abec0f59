#pragma once
// The files an import refuses before it stores anything, as a case table
// shared by the attachments' and the clinical images' tests, and a special
// file to refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "planted_nodes.hpp"

namespace vx::app::testing {

struct RefusedFile {
  const char* what;
  std::filesystem::path path;
  const char* code;
};

using vx::platform::testing::make_socket_file;

// Each file sent alone by `send` is refused with its code as a validation failure.
template <class Send>
void expect_each_refused(const std::vector<RefusedFile>& cases, Send&& send) {
  for (const RefusedFile& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = send(c.path.string());
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.message, std::string("validation failed: ") + c.code);
  }
}

}  // namespace vx::app::testing
