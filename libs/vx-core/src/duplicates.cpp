/*
 * Scores how likely two records describe the same person and lists the reasons. Names are
 * normalised, cut into trigrams and compared by the share they have in common; national id, phone
 * and birth date are compared for equality. DuplicateScorer prepares the first record's names
 * once, so one scorer can be run against many candidates. The reasons it collects can then be
 * written out by duplicate_reasons_json.
 */
#include "vx/core/duplicates.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "vx/core/search_text.hpp"

namespace vx::core {
namespace {

// The byte offsets where each scalar value (or each ill-formed byte run)
// of `text` begins, followed by text.size().
std::vector<std::size_t> scalar_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    starts.push_back(static_cast<std::size_t>(i));
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
  }
  // The closing offset lets the trigram starting at k end at starts[k + 3], even for the last one.
  starts.push_back(text.size());
  return starts;
}

// The words are views into text, so its storage must outlive them. Runs of white space, and white
// space at either end, give no empty words.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t word_start = 0;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes decode to a negative value and stay part of the word around them.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (at > word_start) words.push_back(text.substr(word_start, at - word_start));
      word_start = i;
    }
  }
  if (length > word_start) words.push_back(text.substr(word_start));
  return words;
}

// The words of a normalised text sorted by bytes, joined by single spaces,
// with two spaces on either side: the text its trigrams are cut from.
std::string padded_words(std::string_view text) {
  auto words = split_words(text);
  // Sorting makes word order irrelevant: "b a" and "a b" both become "  a b  ".
  std::sort(words.begin(), words.end());  // string_view compares by bytes
  std::string padded = "  ";
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (w > 0) padded += ' ';
    padded += words[w];
  }
  padded += "  ";
  return padded;
}

// Three scalar values (or ill-formed runs, at most three bytes each) take at
// most 12 bytes: they and their length fit in 16 bytes, zero-filled.
std::array<std::uint64_t, 2> pack_trigram(std::string_view bytes) {
  std::array<unsigned char, 16> raw{};
  std::memcpy(raw.data(), bytes.data(), std::min<std::size_t>(bytes.size(), 15));
  // The length byte keeps a trigram that ends in a NUL byte distinct from a shorter one with the
  // same leading bytes.
  raw[15] = static_cast<unsigned char>(bytes.size());
  std::array<std::uint64_t, 2> packed{};
  // The integer order depends on the machine's byte order. That is harmless while the packed
  // values are compared only with others made in the same process.
  std::memcpy(packed.data(), raw.data(), raw.size());
  return packed;
}

// Counts equal elements in one merge pass. Both vectors must be sorted and free of duplicates: {1,
// 3, 5} and {3, 5, 7} give 2, but unsorted input would miss matches.
template <typename T>
std::size_t common_count(const std::vector<T>& x, const std::vector<T>& y) {
  std::size_t count = 0;
  auto i = x.begin();
  auto j = y.begin();
  while (i != x.end() && j != y.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++count;
      ++i;
      ++j;
    }
  }
  return count;
}

bool both_present(const std::optional<std::string>& x, const std::optional<std::string>& y) {
  return x.has_value() && y.has_value();
}

}  // namespace

// Takes the text as it is, without the normalising that prepare_name does. "ab" is padded to six
// characters and gives four trigrams: "  a", " ab", "ab " and "b  ".
std::vector<std::string> name_trigrams(std::string_view text) {
  const std::string padded = padded_words(text);
  const auto starts = scalar_starts(padded);
  const std::size_t scalars = starts.size() - 1;
  std::vector<std::string> trigrams;
  // Keeps scalars - 2 below from wrapping around; the padding alone already supplies four
  // characters.
  if (scalars < 3) return trigrams;
  trigrams.reserve(scalars - 2);
  for (std::size_t k = 0; k + 3 <= scalars; ++k) {
    trigrams.emplace_back(padded, starts[k], starts[k + 3] - starts[k]);
  }
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  return trigrams;
}

// Cuts the same windows as name_trigrams, but from the normalised name and packed into integers.
// Sorting and removing repeats is what common_count relies on.
PreparedName prepare_name(std::string_view name) {
  PreparedName prepared{normalize_search_text(name), {}};
  const std::string padded = padded_words(prepared.text);
  const auto starts = scalar_starts(padded);
  const std::size_t scalars = starts.size() - 1;
  if (scalars < 3) return prepared;
  auto& trigrams = prepared.trigrams;
  trigrams.reserve(scalars - 2);
  const std::string_view view(padded);
  for (std::size_t k = 0; k + 3 <= scalars; ++k)
    trigrams.push_back(pack_trigram(view.substr(starts[k], starts[k + 3] - starts[k])));
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  return prepared;
}

// Twice the shared trigrams over the total of both sets, from 0 to 1. For normalised texts "ab"
// and "ac", one of four trigrams on each side is shared, so the result is 2 * 1 / 8 = 0.25. The
// same words in another order still give 1.
double name_similarity(const PreparedName& x, const PreparedName& y) {
  // Must come before the equality test, or two empty names would count as identical.
  if (x.text.empty() || y.text.empty()) return 0.0;
  if (x.text == y.text) return 1.0;
  // Avoids dividing zero by zero.
  if (x.trigrams.empty() && y.trigrams.empty()) return 0.0;
  return 2.0 * static_cast<double>(common_count(x.trigrams, y.trigrams)) /
         static_cast<double>(x.trigrams.size() + y.trigrams.size());
}

double name_similarity(std::string_view x, std::string_view y) {
  return name_similarity(prepare_name(x), prepare_name(y));
}

DuplicateScorer::DuplicateScorer(const DuplicateProbe& a) : a_(a) {
  if (a_.name_ar) name_ar_ = prepare_name(*a_.name_ar);
  if (a_.name_en) name_en_ = prepare_name(*a_.name_en);
}

// Prepares a candidate's name only when both records have it; a missing one is passed on as null.
DuplicateScore DuplicateScorer::score(const DuplicateProbe& b) const {
  std::optional<PreparedName> b_ar, b_en;
  if (name_ar_ && b.name_ar) b_ar = prepare_name(*b.name_ar);
  if (name_en_ && b.name_en) b_en = prepare_name(*b.name_en);
  return score(b, b_ar ? &*b_ar : nullptr, b_en ? &*b_en : nullptr);
}

// For callers that keep prepared names. They must be made from b's own names, as those fields are
// not read here; a null pointer skips that comparison.
DuplicateScore DuplicateScorer::score(const DuplicateProbe& b, const PreparedName* b_name_ar,
                                      const PreparedName* b_name_en) const {
  const DuplicateProbe& a = a_;
  DuplicateScore result;
  bool matched = false;

  // Two empty ids do not count as a match.
  if (both_present(a.national_id, b.national_id) && !a.national_id->empty() && *a.national_id == *b.national_id) {
    result.reasons.push_back(DuplicateReason::national_id());
    result.score = kNationalIdWeight;
    matched = true;
  }

  // Stops at the first of a's phones that b also has, so several shared phones add the weight
  // once. The strings must match exactly.
  const auto shared = std::find_if(a.phones.begin(), a.phones.end(), [&](const std::string& phone) {
    return std::find(b.phones.begin(), b.phones.end(), phone) != b.phones.end();
  });
  if (shared != a.phones.end()) {
    result.reasons.push_back(DuplicateReason::phone(*shared));
    result.score += kPhoneWeight;
    matched = true;
  }

  double s = 0.0;
  if (name_ar_ && b_name_ar) {
    const double ar = name_similarity(*name_ar_, *b_name_ar);
    if (ar > 0.0) s = ar;  // also keeps a NaN out
  }
  if (name_en_ && b_name_en) {
    const double en = name_similarity(*name_en_, *b_name_en);
    if (!std::isnan(en)) s = std::max(s, en);
  }

  // A similar name alone gives Soft. It becomes Strong only with a matching id, phone or birth
  // date.
  if (s >= kNameSimilarityThreshold) {
    // The reason carries a rounded percentage, 0.856 becoming 86, while the score below drops the
    // fraction of the weighted value.
    result.reasons.push_back(DuplicateReason::name(static_cast<std::uint32_t>(std::lround(100.0 * s))));
    result.score += static_cast<std::uint32_t>(kNameWeight * s);
    // Birth dates count only beside a similar name, so equal dates on differently named records
    // add nothing.
    if (both_present(a.date_of_birth, b.date_of_birth) && *a.date_of_birth == *b.date_of_birth) {
      result.reasons.push_back(DuplicateReason::birth_date());
      result.score += kBirthDateWeight;
      matched = true;
    }
    result.strength = matched ? DuplicateStrength::Strong : DuplicateStrength::Soft;
  } else {
    result.strength = matched ? DuplicateStrength::Strong : DuplicateStrength::None;
  }

  // Only the number is capped; reasons and strength still reflect every match found.
  result.score = std::min(result.score, kScoreCap);
  return result;
}

DuplicateScore duplicate_score(const DuplicateProbe& a, const DuplicateProbe& b) { return DuplicateScorer(a).score(b); }

// Writes compact JSON with keys in insertion order, so "kind" comes first in each object. An empty
// list gives "[]".
std::string duplicate_reasons_json(const std::vector<DuplicateReason>& reasons) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& reason : reasons) {
    nlohmann::ordered_json item;
    switch (reason.kind) {
      case DuplicateReasonKind::NationalId:
        item["kind"] = "nationalId";
        break;
      case DuplicateReasonKind::Phone:
        item["kind"] = "phone";
        item["national"] = reason.national;
        break;
      case DuplicateReasonKind::Name:
        item["kind"] = "name";
        item["similarity"] = reason.similarity;
        break;
      case DuplicateReasonKind::BirthDate:
        item["kind"] = "birthDate";
        break;
    }
    array.push_back(std::move(item));
  }
  // A phone is meant to be E.164, but ill-formed UTF-8 must not throw here.
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vx::core
