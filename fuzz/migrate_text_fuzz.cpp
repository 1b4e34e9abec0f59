// The migration's text rules on arbitrary bytes: date splitting, cell texts
// of decoded cells, header normal forms (normalising twice equals once) and
// the mapping guess over a title list cut from the input (each field and
// each column at most once, sorted by column).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vx/dataio/dates.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "xl_cell_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parts = vx::dataio::split_date_text(text); parts && parts->month && (*parts->month < 1 || *parts->month > 12))
    std::abort();

  vx::fuzz::ByteReader in(data, size);
  (void)vx::dataio::cell_to_text(vx::fuzz::read_cell(in));

  const std::string once = vx::dataio::normalize_header(text);
  if (vx::dataio::normalize_header(once) != once) std::abort();

  std::vector<std::string> headers;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      headers.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  const auto mapping = vx::dataio::guess_mapping(headers);
  std::set<vx::dataio::ImportField> fields;
  std::set<std::uint32_t> columns;
  std::uint32_t last = 0;
  for (const auto& f : mapping.fields) {
    if (!fields.insert(f.field).second || !columns.insert(f.column).second) std::abort();
    if (f.column < last || f.column >= headers.size()) std::abort();
    if (vx::dataio::normalize_header(headers[f.column]).empty()) std::abort();
    last = f.column;
  }
  return 0;
}
