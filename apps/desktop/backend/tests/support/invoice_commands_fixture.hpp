#pragma once
// The invoice commands through the dispatcher on a finished clinic whose owner
// is signed in: a patient with a closed visit V1 and an open V2, a second patient, a doctor and a
// catalogue entry of 5000 piastres, with helpers to record work, open drafts
// and read rows.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "patient_commands_fixture.hpp"
#include "vx/db/clinic/org_settings.hpp"

namespace vx::app::testing {

class InvoiceCommandFixture : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table = patients_commands();
    for (auto group : {clinical_commands, plans_commands, data_commands, schedule_staff_commands, billing_commands})
      for (const CommandEntry& e : group()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Mariam"));
    other_ = create(patient_form("Omar"));
    doctor_ = insert("doctors", {{"name_en", std::string("Dr Sara")}});
    exam_ = procedure("Exam", 5000);
    v1_ = visit(patient_);
    auto closed = call("visit_set_status", {{"id", v1_}, {"status", "closed"}});
    EXPECT_TRUE(closed.value) << closed.code;
    v2_ = visit(patient_);
    changed_topics(std::chrono::milliseconds(100));
  }

  std::string procedure(const char* name_en, std::int64_t price, bool vat_exempt = false) {
    nlohmann::json input = {{"code", nullptr},      {"nameAr", "فحص"},          {"nameEn", name_en},
                            {"defaultDurationMin", 30}, {"defaultPricePt", price}, {"categoryId", nullptr},
                            {"scope", "mouth"},     {"chartEffect", nullptr},   {"active", true},
                            {"vatExempt", vat_exempt}};
    auto a = call("procedure_save", {{"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  std::string visit(const std::string& patient) {
    auto a = call("visit_create", {{"patientId", patient}, {"input", {{"doctorId", doctor_}}}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Work of the catalogue entry at `visit`, at `price` when given.
  std::string work(const std::string& visit, std::optional<std::int64_t> price = std::nullopt) {
    nlohmann::json input = {{"procedureId", exam_}};
    if (price) input["unitPricePt"] = *price;
    auto a = call("performed_record", {{"visitId", visit}, {"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  CommandAnswer draft(const std::string& patient, nlohmann::json input) {
    return call("invoice_create_draft", {{"patientId", patient}, {"input", std::move(input)}});
  }

  // A new draft of V1's bucket (or `visit`'s) with that work; its id.
  std::string visit_draft(std::vector<std::string> ids = {}, const std::string& visit = "") {
    auto a = draft(patient_, {{"appliesTo", "visit"}, {"visitId", visit.empty() ? v1_ : visit}, {"performedIds", ids}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // A free line; its id.
  std::string free_line(const std::string& invoice, std::int64_t price, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json input = {{"descriptionEn", "Extra"}, {"qty", 1}, {"unitPricePt", price}, {"vatExempt", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
    auto a = call("invoice_add_line", {{"invoiceId", invoice}, {"input", input}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  nlohmann::json invoice(const std::string& id) {
    auto a = call("invoice_get", {{"id", id}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value.value_or(nullptr);
  }

  // The performed ids of the patient's unbilled work, in the answer's order.
  std::vector<std::string> unbilled(const std::string& patient = "") {
    auto a = call("billing_unbilled", {{"patientId", patient.empty() ? patient_ : patient}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    std::vector<std::string> ids;
    if (a.value)
      for (const auto& item : *a.value) ids.push_back(item.at("performedId").get<std::string>());
    return ids;
  }

  // VAT on at `rate_bp`, or off.
  void set_vat(bool on, std::int64_t rate_bp = 1400) {
    auto r = write([&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
      if (auto s = vx::db::org_setting_set(tx, "vat_enabled", on ? "true" : "false"); !s) return s;
      return vx::db::org_setting_set(tx, "vat_rate_bp", std::to_string(rate_bp));
    });
    EXPECT_TRUE(r);
    changed_topics(std::chrono::milliseconds(50));
  }

  // Marks the patient merged into the fixture's first patient, as a merge on
  // another device would.
  void mark_merged(const std::string& id) {
    apply_as_remote("UPDATE patients SET merged_into_id = '" + patient_ + "' WHERE id = '" + id + "'");
  }

  std::string patient_, other_, doctor_, exam_, v1_, v2_;
};

}  // namespace vx::app::testing
