// Feeds arbitrary bytes, as a package part, to the workbook's XML pull
// reader: it must never crash; every name and text it delivers must be valid
// UTF-8, every Start must carry a name, and a second scan must give the same
// events and the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/utf8.hpp"
#include "vx/xlsx/xml.hpp"

namespace {

struct Recorded {
  std::vector<std::string> events;
  bool ok = false;
};

Recorded record(std::string_view text) {
  Recorded out;
  const auto status = vx::xlsx::parse_xml(text, [&](const vx::xlsx::XmlEvent& e) -> vx::xlsx::XlStatus {
    std::string line(1, static_cast<char>('0' + static_cast<int>(e.kind)));
    if (!vx::core::is_valid_utf8(e.name) || !vx::core::is_valid_utf8(e.text)) std::abort();
    if (e.kind == vx::xlsx::XmlEventKind::Start && e.name.empty()) std::abort();
    line.append(e.name).push_back('\1');
    line.append(e.text);
    for (const auto& a : e.attributes) {
      if (!vx::core::is_valid_utf8(a.name) || !vx::core::is_valid_utf8(a.value)) std::abort();
      line.append("\2").append(a.name).append("\3").append(a.value);
    }
    out.events.push_back(std::move(line));
    return {};
  });
  out.ok = status.has_value();
  if (!status && status.error() != vx::xlsx::XlError::BrokenFile) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      vx::xlsx::decode_xml_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!vx::core::is_valid_utf8(text)) std::abort();
  const Recorded first = record(text);
  const Recorded second = record(text);
  if (first.ok != second.ok || first.events != second.events) std::abort();
  return 0;
}
