// The patient file commands through the real program over its loopback
// transport: what each write announces on the event stream, numbers issued
// under a burst of simultaneous creations, and a refused creation that uses
// no number; the category list of a new clinic.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

Json form(const char* name_en, std::vector<std::string> phones = {}) {
  Json f = {{"nameEn", name_en}, {"phones", Json::array()}};
  for (const std::string& number : phones) f["phones"].push_back({{"number", number}});
  return f;
}

// The ids of a patient's phones, in the order answered.
std::vector<std::string> phone_ids(Running& app, const std::string& id) {
  std::vector<std::string> ids;
  // The answer is kept: a loop over a member of a temporary would read freed memory.
  const Answer patient = app.post("patients_get", {{"id", id}});
  for (const auto& phone : patient.body.at("phones")) ids.push_back(phone.at("id"));
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(PatientsProcess, WritesAnnounceTheirTablesAndNumbersNeverRepeat) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());
  events->drain();
  // The patient form's category list of a new clinic.
  EXPECT_EQ(app.post("categories_list").text, "[]");

  auto bare = app.post("patients_create", {{"input", form("Amal Hassan")}});
  ASSERT_EQ(bare.status, 200) << bare.text;
  EXPECT_EQ(bare.text, nlohmann::ordered_json({{"id", bare.body.at("id")}, {"fileNumber", 1}}).dump());
  EXPECT_EQ(events->data_changed(), (Topics{R"(["file_number_state","patients"])"}));
  auto phoned = app.post("patients_create", {{"input", form("Basma Adel", {"01001234567", "0223456789"})}});
  ASSERT_EQ(phoned.status, 200) << phoned.text;
  const std::string basma = phoned.body.at("id");
  EXPECT_EQ(events->data_changed(), (Topics{R"(["file_number_state","patient_phones","patients"])"}));
  ASSERT_EQ(app.post("patients_create", {{"input", form("Carim Fathy", {"01001234567"})}}).status, 200);
  EXPECT_EQ(events->data_changed(),
            (Topics{R"(["duplicate_candidates","file_number_state","patient_phones","patients"])"}));

  // A refused creation uses no number.
  auto refused = app.post("patients_create", {{"input", form("Dina", {"12345"})}});
  EXPECT_EQ(refused.code(), "invalid_phone") << refused.text;
  EXPECT_EQ(app.post("file_number_status").body.at("lastIssued"), 3);

  // Twenty creations at once get twenty consecutive numbers.
  std::vector<std::future<Answer>> burst;
  for (int i = 0; i < 20; ++i) {
    burst.push_back(std::async(std::launch::async, [&app] { return app.post("patients_create", {{"input", form("Burst")}}); }));
  }
  std::vector<std::int64_t> numbers;
  for (auto& f : burst) {
    Answer a = f.get();
    ASSERT_EQ(a.status, 200) << a.text;
    numbers.push_back(a.body.at("fileNumber"));
  }
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(numbers[i], 4 + i);
  events->drain();

  // The same phones reversed keep their rows; sent again unchanged, the
  // phones are still announced, as every phone row handed to the writer is.
  const auto before = phone_ids(app, basma);
  Json reversed = form("Basma Adel", {"0223456789", "01001234567"});
  for (int round = 0; round < 2; ++round) {
    auto updated = app.post("patients_update", {{"id", basma}, {"input", reversed}});
    ASSERT_EQ(updated.status, 200) << updated.text;
    EXPECT_EQ(updated.text, "null");
    EXPECT_EQ(events->data_changed(), (Topics{R"(["patient_phones","patients"])"})) << round;
  }
  EXPECT_EQ(phone_ids(app, basma), before);

  EXPECT_EQ(app.post("patients_check_duplicates", {{"input", form("Carim Fathy", {"01001234567"})}}).body.size(), 2u);
  auto pairs = app.post("duplicates_list").body;
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(app.post("duplicates_dismiss", {{"id", pairs[0].at("id")}}).text, "null");
  EXPECT_EQ(events->data_changed(), (Topics{R"(["duplicate_candidates"])"}));
  EXPECT_EQ(app.post("patients_delete", {{"id", basma}}).text, "null");
  EXPECT_EQ(events->data_changed(), (Topics{R"(["patients"])"}));
}

}  // namespace
}  // namespace vx::app
