#pragma once
// Duplicate scoring: compares two patients on national identity number,
// phones, names and date of birth, and says why they might be one person,
// how strongly, and with what score from 0 to 1000. Which pairs to compare
// and where to record them is the patients data's business.
// Pure functions: safe to call from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

// What one patient is compared on.
struct DuplicateProbe {
  std::vector<std::string> phones;  // live phones in E.164 form, in the patient's order
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> national_id;
  std::optional<std::string> date_of_birth;  // ISO 8601 date
};

enum class DuplicateReasonKind { NationalId, Phone, Name, BirthDate };

// One reason why two patients match. `national` is set only for Phone (the
// shared number), `similarity` only for Name (whole percent, 0 to 100).
struct DuplicateReason {
  DuplicateReasonKind kind = DuplicateReasonKind::NationalId;
  std::string national;
  std::uint32_t similarity = 0;

  static DuplicateReason national_id() { return {DuplicateReasonKind::NationalId, {}, 0}; }
  static DuplicateReason phone(std::string number) { return {DuplicateReasonKind::Phone, std::move(number), 0}; }
  static DuplicateReason name(std::uint32_t percent) { return {DuplicateReasonKind::Name, {}, percent}; }
  static DuplicateReason birth_date() { return {DuplicateReasonKind::BirthDate, {}, 0}; }

  bool operator==(const DuplicateReason&) const = default;
};

enum class DuplicateStrength { Strong, Soft, None };

struct DuplicateScore {
  std::vector<DuplicateReason> reasons;  // in the order found: national id, phone, name, birth date
  std::uint32_t score = 0;               // 0 to 1000
  DuplicateStrength strength = DuplicateStrength::None;

  bool operator==(const DuplicateScore&) const = default;
};

// Weights of the comparison; a shared national id alone reaches the cap.
inline constexpr std::uint32_t kNationalIdWeight = 1000;
inline constexpr std::uint32_t kPhoneWeight = 600;
inline constexpr double kNameWeight = 400.0;  // times the similarity
inline constexpr std::uint32_t kBirthDateWeight = 150;
inline constexpr std::uint32_t kScoreCap = 1000;
inline constexpr double kNameSimilarityThreshold = 0.8;

// The comparison of patients a and b. Never fails. Asymmetric only in the
// shared phone it names: a's first phone that b also has.
DuplicateScore duplicate_score(const DuplicateProbe& a, const DuplicateProbe& b);

// Similarity of two names from 0 to 1, independent of word order: the Dice
// coefficient of the trigrams of their normalised search texts.
double name_similarity(std::string_view x, std::string_view y);

// The distinct trigrams of a normalised text (its words sorted by bytes,
// joined by single spaces, two spaces on either side), each as UTF-8,
// returned sorted and without repeats.
std::vector<std::string> name_trigrams(std::string_view text);

// A name made ready for comparing with many others: its normalised search
// text and its distinct trigrams, each packed into two integers so that two
// sets meet by integer comparisons. Only equality of trigrams matters to the
// similarity, so the packed order need not be the byte order.
struct PreparedName {
  std::string text;
  std::vector<std::array<std::uint64_t, 2>> trigrams;
};

PreparedName prepare_name(std::string_view name);

// name_similarity of two prepared names; the same value to the last bit.
double name_similarity(const PreparedName& x, const PreparedName& y);

// duplicate_score with `a` fixed: a's names are normalised and cut once, so
// scoring one patient against many candidates costs one preparation per
// candidate name instead of two per comparison.
class DuplicateScorer {
 public:
  explicit DuplicateScorer(const DuplicateProbe& a);
  // duplicate_score(a, b).
  DuplicateScore score(const DuplicateProbe& b) const;
  // duplicate_score(a, b) with b's names already prepared (null where b has
  // no such name), for a patient compared with many probes in turn.
  DuplicateScore score(const DuplicateProbe& b, const PreparedName* b_name_ar, const PreparedName* b_name_en) const;

 private:
  DuplicateProbe a_;
  std::optional<PreparedName> name_ar_;
  std::optional<PreparedName> name_en_;
};

// The compact JSON array of reasons stored with a candidate pair, e.g.
// [{"kind":"phone","national":"+201001234567"},{"kind":"name","similarity":89}].
std::string duplicate_reasons_json(const std::vector<DuplicateReason>& reasons);

}  // namespace vx::core
