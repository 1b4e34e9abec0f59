// The national form of a stored phone number.

#include "vx/db/patients/patient_loading.hpp"

#include <gtest/gtest.h>

namespace vx::db {
namespace {

TEST(NationalPhoneText, StoredNumbersShowTheirNationalFormOrThemselves) {
  EXPECT_EQ(national_phone_text("+201001234567"), "01001234567");
  EXPECT_EQ(national_phone_text("+442079460958"), "+442079460958");
  EXPECT_EQ(national_phone_text("not a phone"), "not a phone");
}

}  // namespace
}  // namespace vx::db
