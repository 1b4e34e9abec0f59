#pragma once
// The patient commands through the dispatcher on a finished clinic whose
// owner is signed in: patient records to send, rows written as sync would
// bring them, and writes made directly on the store.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {

// A patient record of the form with these names and phones (numbers only).
inline nlohmann::json patient_form(const char* name_en, std::vector<std::string> phones = {},
                                   nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json form = {{"nameEn", name_en}, {"phones", nlohmann::json::array()}};
  for (const std::string& number : phones) form["phones"].push_back({{"number", number}});
  for (auto it = extra.begin(); it != extra.end(); ++it) form[it.key()] = it.value();
  return form;
}

// The member names of a JSON object's text, in the order written.
inline std::vector<std::string> member_names(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class PatientCommandFixture : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return patients_commands(); }

  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
    owner_id_ = q("SELECT id FROM users");
    changed_topics(std::chrono::milliseconds(100));
  }

  // Creates the patient and gives its id ("" on failure).
  std::string create(const nlohmann::json& form) {
    auto a = call("patients_create", {{"input", form}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->at("id").get<std::string>() : "";
  }

  // A device of the clinic, as sync brought its row.
  void add_remote_device(const std::string& id) {
    apply_as_remote(
        "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, status) "
        "SELECT '" + id + "', org_id, 1, '" + id + "', 1, '" + id + "', hlc_last, 'active' FROM local_device");
  }

  // Runs `work` in a write transaction of the owner, as a command would.
  template <class F>
  auto write(F&& work) {
    return vx::db::with_write_tx(*db_, vx::db::Actor{owner_id_, vx::db::WriteSource::Ui}, std::forward<F>(work));
  }

  std::string owner_id_;
};

}  // namespace vx::app::testing
