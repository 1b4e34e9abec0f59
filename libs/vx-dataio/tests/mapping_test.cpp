// The mapping's words: each field and action read back from the word it is
// written as, and other spellings refused.

#include "vx/dataio/mapping.hpp"

#include <gtest/gtest.h>

namespace vx::dataio {
namespace {

TEST(XlMapping, WordsOfTheEnumerations) {
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    const auto f = static_cast<ImportField>(i);
    EXPECT_EQ(import_field_from_word(import_field_word(f)), f);
  }
  EXPECT_EQ(import_field_from_word("openingbalance"), std::nullopt);
  EXPECT_EQ(import_action_from_word("merge"), ImportAction::Merge);
  EXPECT_EQ(import_action_from_word("Merge"), std::nullopt);
}

}  // namespace
}  // namespace vx::dataio
