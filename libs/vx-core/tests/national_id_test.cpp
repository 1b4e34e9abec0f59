/*
 * Exercises parse_national_id, which takes typed text and the current date and gives either the
 * folded digits, birth date, gender and governorate, or one NationalIdError. Accepted numbers fix
 * how the fields are read; refused ones fix the order of the checks: format, century, birth date,
 * future date, governorate. The tests share one fixed date for today, so no result depends on the
 * clock.
 */
#include "vx/core/national_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

// The cases lean on this exact day: 3 24 03 05 is accepted as born today and 3 24 03 06 is refused
// as the future. Moving it means rewriting those cases.
const CivilDate kToday{2024, 3, 5};

// Fields: century, year, month, day, governorate, serial, gender digit, check digit.
const std::string kFemale = "29001010123467";  // 2 90 01 01 01 234 6 7

TEST(ParseNationalId, ReadsWhatTheNumberSays) {
  struct Case {
    std::string text;
    std::string birth_date;
    Gender gender;
    int governorate;
  };
  // Century digit 2 gives 19xx and 3 gives 20xx, so 3 00 02 29 88 123 4 5 reads as 2000-02-29 in
  // governorate 88. The thirteenth digit sets the gender, even for female and odd for male: 6
  // against 5 there is all that tells the first two cases apart.
  const std::vector<Case> cases = {
      {"29001010123467", "1990-01-01", Gender::Female, 1},
      {"29001010123457", "1990-01-01", Gender::Male, 1},
      {"30002298812345", "2000-02-29", Gender::Female, 88},
      {"29602293512385", "1996-02-29", Gender::Female, 35},
      {"29912312112319", "1999-12-31", Gender::Male, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto info = parse_national_id(c.text, kToday);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->digits, c.text);
    EXPECT_EQ(info->birth_date, c.birth_date);
    EXPECT_EQ(info->gender, c.gender);
    EXPECT_EQ(info->governorate, c.governorate);
  }
}

// Spaces and hyphens may stand anywhere, even at the ends, and digits are folded one by one, so
// scripts may mix within a number. The result holds plain ASCII digits, so numbers typed
// differently compare equal.
TEST(ParseNationalId, FoldsDigitsAndSeparatorsToTheSameNumber) {
  const std::vector<std::string> texts = {
      "٢٩٠٠١٠١٠١٢٣٤٦٧",                  // Arabic-Indic
      "۲۹۰۰۱۰۱۰۱۲۳۴۶۷",                  // Extended Arabic-Indic
      "2 90 01 01 01 234 6 7",
      "2-900101-01-2346-7",
      "  29001010123467  ",
      "-2900101 0123467-",
      "٢٩٠ 01-01 ۰۱٢٣46٧",               // mixed scripts and separators
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto info = parse_national_id(text, kToday);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->digits, kFemale);
  }
}

TEST(ParseNationalId, RefusesWithTheFirstFailingCheck) {
  // Some texts break several rules at once to fix which error wins: 1 90 13 01 00 234 6 7 has a
  // bad century, month and governorate, and Century is reported. Reordering the checks in the
  // parser would change these results.
  const std::vector<std::pair<std::string, NationalIdError>> cases = {
      {"", NationalIdError::Format},
      {"2900101012346", NationalIdError::Format},      // 13 digits
      {"290010101234678", NationalIdError::Format},    // 15 digits
      {"2900101012346a", NationalIdError::Format},
      {"29001010.123467", NationalIdError::Format},
      {"2900101/0123467", NationalIdError::Format},
      {"2900101\t0123467", NationalIdError::Format},
      {"2900101\u00A00123467", NationalIdError::Format},
      {"2900101०123467", NationalIdError::Format},   // a Devanagari digit
      {"290010101234\xFF" "67", NationalIdError::Format},  // ill-formed UTF-8
      {"a1001010123467", NationalIdError::Format},    // a letter wins over a bad century
      {"19001010123467", NationalIdError::Century},
      {"49001010123467", NationalIdError::Century},
      {"19013010023467", NationalIdError::Century},   // bad century before bad month and governorate
      {"20002290112345", NationalIdError::BirthDate},  // 29 February 1900
      {"30102290112345", NationalIdError::BirthDate},  // 29 February 2001
      {"29013010123467", NationalIdError::BirthDate},  // month 13
      {"29001000123467", NationalIdError::BirthDate},  // day 00
      {"29004310123467", NationalIdError::BirthDate},  // 31 April
      {"29000010123467", NationalIdError::BirthDate},  // month 00
      {"29013000023467", NationalIdError::BirthDate},  // bad date before bad governorate
      {"32403060112345", NationalIdError::FutureBirthDate},  // tomorrow
      {"32404050112345", NationalIdError::FutureBirthDate},
      {"32501010112345", NationalIdError::FutureBirthDate},
      {"32403060012345", NationalIdError::FutureBirthDate},  // future date before bad governorate
      {"29001010023467", NationalIdError::Governorate},  // 00
      {"29001012023467", NationalIdError::Governorate},  // 20
      {"29001013023467", NationalIdError::Governorate},  // 30
      {"29001013623467", NationalIdError::Governorate},  // 36
      {"29001010523467", NationalIdError::Governorate},  // 05
      {"29001018923467", NationalIdError::Governorate},  // 89
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto info = parse_national_id(text, kToday);
    // Ends the test if a value came back, because error() may be read only when there is none.
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), error);
  }
}

// The limit itself is allowed: a birth date equal to today is not in the future.
TEST(ParseNationalId, AcceptsABirthDateOfToday) {
  const auto info = parse_national_id("32403050112345", kToday);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->birth_date, "2024-03-05");
}

// The same thirteen digits pass with 7, 0 or 9 at the end, so a successful parse tells a caller
// nothing about a mistyped last digit.
TEST(ParseNationalId, DoesNotVerifyTheCheckDigit) {
  EXPECT_TRUE(parse_national_id("29001010123460", kToday).has_value());
  EXPECT_TRUE(parse_national_id("29001010123469", kToday).has_value());
}

}  // namespace
}  // namespace vx::core
