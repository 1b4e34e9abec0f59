// Rows of up to 16 cells of every kind read through a mapping made from the
// same bytes: the parser never fails, and what it stages keeps its promises
// (no optional text present and empty, unique E.164 phones, a start minute of
// the day, no negative balance).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vx/dataio/migrate.hpp"
#include "xl_cell_decoder.hpp"

namespace {

void check_text(const std::optional<std::string>& t) {
  if (t && t->empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vx::platform::ManualClock clock(1781524800000);  // 2026-06-15
  static const std::vector<vx::dataio::CategoryKey> categories = {{"vip", "c1"}, {"", "c2"}, {"امراض مزمنه", "c3"}};
  vx::fuzz::ByteReader in(data, size);
  vx::dataio::Mapping mapping;
  for (std::size_t f = 0; f < vx::dataio::kImportFieldCount; ++f) {
    const std::uint8_t b = in.byte();
    if (b < 0x90) mapping.fields.push_back({static_cast<vx::dataio::ImportField>(f), static_cast<std::uint32_t>(b % 18)});
  }
  const std::uint8_t flags = in.byte();
  mapping.keep_old_numbers = (flags & 1) != 0;
  mapping.date_order = static_cast<vx::dataio::DateOrder>((flags >> 1) % 4);
  vx::xlsx::Row row;
  const std::size_t cells = in.byte() % 17;
  for (std::size_t i = 0; i < cells && !in.empty(); ++i) row.push_back(vx::fuzz::read_cell(in));

  std::vector<vx::dataio::RowIssue> issues;
  const auto r = vx::dataio::parse_migration_row(row, mapping, categories, issues, clock);
  for (const auto* t : {&r.name_ar, &r.name_en, &r.date_of_birth, &r.national_id, &r.address, &r.notes,
                        &r.category_id, &r.legacy_file_number})
    check_text(*t);
  for (std::size_t i = 0; i < r.phones.size(); ++i) {
    const auto& p = r.phones[i];
    if (p.size() < 2 || p[0] != '+') std::abort();
    for (std::size_t k = 1; k < p.size(); ++k)
      if (p[k] < '0' || p[k] > '9') std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (r.phones[j] == p) std::abort();
  }
  if (r.appointment) {
    if (r.appointment->start_min >= 1440 || r.appointment->date.empty()) std::abort();
    check_text(r.appointment->reason);
  }
  if (r.opening_balance_pt && *r.opening_balance_pt < 0) std::abort();
  if (!r.name_ar && !r.name_en && (issues.empty() || issues[0].code != "name_required")) std::abort();
  return 0;
}
