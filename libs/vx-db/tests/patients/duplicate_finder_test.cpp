// The finder of duplicates for many patients answers each exactly as the
// search for one patient does: the same hits, scores, reasons, briefs and
// order, on a generated clinic whose names, phones and national ids are
// shared by many patients (past the name lookup's limit), with deleted and
// merged files and excluded ids among them.

#include "vx/db/patients/duplicate_finder.hpp"

#include <gtest/gtest.h>

#include "patient_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// A fixed sequence, so a failure names the same probe on every run.
class FinderDraw {
 public:
  // A linear congruential step, with unsigned overflow as part of the arithmetic. The result is
  // taken from the high bits because the low bits of such a generator repeat after short periods.
  // The bound must not be zero, as it is the divisor.
  std::uint32_t next(std::uint32_t below) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state_ >> 33) % below);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&pool)[N]) { return pool[next(N)]; }

 private:
  // The setup and the test each start a draw of their own from this value. Adding or removing a
  // single draw shifts whatever is drawn after it, and with it the counts checked at the end.
  std::uint64_t state_ = 106;
};

// Three of the eight entries are the same, so about 340 of the 900 patients share that first name
// and crowd the name lookup.
constexpr const char* kFinderFirst[] = {"mohamed", "mohamed", "mohamed", "ahmed", "karim", "sara", "omar", "mona"};
// The first two differ by one letter, which brings in similar names beside equal ones.
constexpr const char* kFinderFamily[] = {"abdelrahman", "abdelrahmn", "fathy", "said", "wahba", "ibrahim"};
constexpr const char* kFinderArabic[] = {"محمد عبدالرحمن", "محمد عبد الرحمن", "أحمد فتحي", "سارة سعيد", "منى وهبة"};
constexpr const char* kFinderBirth[] = {"1990-01-01", "1985-06-15", "2001-12-31"};

// The added 10000000 keeps the width fixed: 5 gives +201010000005. The national id works the same
// way and comes to 14 digits.
std::string finder_phone(std::uint32_t n) { return "+2010" + std::to_string(10000000 + n); }
std::string finder_nid(std::uint32_t n) { return "2900101" + std::to_string(1000000 + n); }
std::string finder_id(std::uint32_t n) {
  // The id takes 36 characters and the closing zero, which fits into 40. Hex digits padded to
  // twelve places keep the text order equal to the order of n.
  char buf[40];
  std::snprintf(buf, sizeof buf, "0194c000-0000-7000-8000-%012x", n);
  return buf;
}

// Writes each match on a line of its own, with the score, strength, reasons and brief, so that
// comparing two texts also compares the order of the hits. Absent values become "-", or -1 for the
// file number, and an error becomes text as well.
std::string rendered(const DbResult<std::vector<DuplicateMatch>>& r) {
  if (!r) return "error: " + db_error_display(r.error());
  std::string out;
  for (const DuplicateMatch& m : r.value()) {
    const PatientBrief& b = m.patient;
    out += b.id + " " + std::to_string(m.score) + (m.strength == DuplicateStrength::Strong ? " strong " : " soft ") +
           vx::core::duplicate_reasons_json(m.reasons) + " " + b.name_en.value_or("-") + "/" +
           b.name_ar.value_or("-") + "/" + b.phone.value_or("-") + "/" + b.national_id.value_or("-") + "/" +
           std::to_string(b.file_number.value_or(-1)) + "\n";
  }
  return out;
}

class DuplicateFinderTest : public PatientFixture {
 protected:
  static constexpr std::uint32_t kStored = 900;

  void SetUp() override {
    PatientFixture::SetUp();
    FinderDraw draw;
    // The first write that fails ends the lambda with its error, so the tests do not run on a
    // half-filled clinic.
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
      for (std::uint32_t n = 0; n < kStored; ++n) {
        ColumnValues cols = {{"file_number", integer(n + 1)},
                             {"name_en", text(std::string(draw.pick(kFinderFirst)) + " " + draw.pick(kFinderFamily))}};
        if (draw.next(3) == 0) cols.emplace_back("name_ar", text(draw.pick(kFinderArabic)));
        // Forty numbers for roughly 225 holders mean that one national id belongs to several
        // patients.
        if (draw.next(4) == 0) cols.emplace_back("national_id", text(finder_nid(draw.next(40))));
        if (draw.next(2) == 0) cols.emplace_back("date_of_birth", text(draw.pick(kFinderBirth)));
        // Patients 5, 102, 199 and so on are merged into the one just before them, which is
        // already inserted by then.
        if (n % 97 == 5) cols.emplace_back("merged_into_id", text(finder_id(n - 1)));
        if (auto w = insert_row(tx, "patients", finder_id(n), cols); !w) return w;
        if (n % 89 == 3)
          if (auto d = soft_delete_row(tx, "patients", finder_id(n)); !d) return std::unexpected(d.error());
        // None, one or two phones, drawn from 250 numbers, so that a number is shared by three or
        // four patients on average. One phone in ten is deleted again below, to see that both
        // searches pass over it.
        const std::uint32_t phones = draw.next(3);
        for (std::uint32_t s = 0; s < phones; ++s) {
          ColumnValues phone = {{"patient_id", text(finder_id(n))},
                                {"e164", text(finder_phone(draw.next(250)))},
                                {"is_primary", integer(s == 0 ? 1 : 0)},
                                {"sort", integer(s)}};
          const std::string phone_id = vx::core::new_uuid7_text();
          if (auto w = insert_row(tx, "patient_phones", phone_id, phone); !w) return w;
          if (draw.next(10) == 0)
            if (auto d = soft_delete_row(tx, "patient_phones", phone_id); !d) return std::unexpected(d.error());
        }
      }
      return {};
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
};

TEST_F(DuplicateFinderTest, AnswersEveryProbeAsTheSearchForOnePatient) {
  FinderDraw draw;
  // The same finder answers all 500 probes, so whatever it keeps from one probe to the next is put
  // to the test too.
  DuplicateFinder finder;
  auto conn = db_->lock_reader();
  std::size_t with_hits = 0, capped = 0;
  for (int p = 0; p < 500; ++p) {
    DuplicateProbe probe;
    if (draw.next(5) != 0) probe.name_en = std::string(draw.pick(kFinderFirst)) + " " + draw.pick(kFinderFamily);
    if (draw.next(3) == 0) probe.name_ar = draw.pick(kFinderArabic);
    // Probes draw from 300 phones and 60 national ids where the clinic used 250 and 40, so some of
    // them match no patient.
    for (std::uint32_t s = draw.next(3); s > 0; --s) probe.phones.push_back(finder_phone(draw.next(300)));
    if (draw.next(3) == 0) probe.national_id = finder_nid(draw.next(60));
    if (draw.next(2) == 0) probe.date_of_birth = draw.pick(kFinderBirth);
    std::optional<std::string> excluded;
    // One probe in four leaves out a patient, as when a stored patient is compared with the
    // others.
    if (draw.next(4) == 0) excluded = finder_id(draw.next(kStored));
    const std::string want = rendered(find_duplicate_matches(*conn, probe, excluded));
    // The search for a single patient sets the expected answer, so a change to its scores or
    // limits must be made in the finder as well. The first difference ends the test and names its
    // probe.
    ASSERT_EQ(rendered(finder.find(*conn, probe, excluded)), want) << "probe " << p;
    with_hits += want.empty() ? 0 : 1;
    // One line per match makes 15 line ends the sign of a full answer.
    capped += std::count(want.begin(), want.end(), '\n') == 15 ? 1 : 0;
  }
  // The comparison meant something: most probes found patients, some the full 10 + 5.
  EXPECT_GT(with_hits, 300u);
  EXPECT_GT(capped, 10u);
}

}  // namespace
}  // namespace vx::db
