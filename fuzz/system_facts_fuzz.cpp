// Feeds arbitrary texts to the readers of os-release and of a browser's
// --version output: they must never crash, and what they accept keeps its
// shape (a non-empty name; a version of digits and single points).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/platform/system_facts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto name = vx::platform::os_release_pretty_name(text); name && name->empty()) std::abort();
  if (auto version = vx::platform::browser_version_of(text)) {
    if (version->empty() || version->front() == '.' || version->back() == '.') std::abort();
    if (version->find("..") != std::string::npos || version->find('.') == std::string::npos) std::abort();
    for (char c : *version) {
      if (c != '.' && (c < '0' || c > '9')) std::abort();
    }
    if (text.find(*version) == std::string_view::npos) std::abort();
  }
  return 0;
}
