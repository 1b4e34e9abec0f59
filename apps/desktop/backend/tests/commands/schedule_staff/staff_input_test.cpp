// The doctor and chair forms' records decoded from JSON, without a store.

#include <gtest/gtest.h>

#include "commands/schedule_staff/staff_input.hpp"

namespace vx::app {
namespace {

TEST(DoctorInputJson, DecodesTheFormsKeys) {
  // All the keys the doctor form sends are present here, and a JSON null for userId decodes to an
  // empty optional without failing the record.
  auto in = doctor_input_from_json(
      nlohmann::json::parse(R"({"nameEn":"Dr","userId":null,"color":"#1F5F8B","phone":"0100","active":true})"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->color, "#1F5F8B");
  EXPECT_EQ(in->phone, "0100");
  EXPECT_EQ(in->user_id, std::nullopt);
  EXPECT_FALSE(doctor_input_from_json(nlohmann::json::parse(R"({"nameEn":"Dr","active":true})")));
  // The number 1 is not taken for true, so this record is refused.
  EXPECT_FALSE(doctor_input_from_json(nlohmann::json::parse(R"({"color":"#000000","active":1})")));
}

TEST(ChairInputJson, DecodesTheFormsKeys) {
  auto in = chair_input_from_json(nlohmann::json::parse(R"({"nameAr":"ك","branchId":null,"active":false})"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->name_ar, "ك");
  EXPECT_EQ(in->branch_id, std::nullopt);
  EXPECT_FALSE(in->active);
  // With neither branchId nor active there is no record, while the null branchId above was
  // accepted.
  EXPECT_FALSE(chair_input_from_json(nlohmann::json::parse(R"({"nameAr":"ك"})")));
  EXPECT_FALSE(chair_input_from_json(nlohmann::json::parse(R"({"nameEn":1,"active":true})")));
}

}  // namespace
}  // namespace vx::app
