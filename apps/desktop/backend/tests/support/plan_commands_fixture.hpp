#pragma once
// The plan commands through the dispatcher on a finished clinic whose owner is
// signed in, with one patient and a catalogue procedure of each scope; plan
// rows put into states whose commands live elsewhere are written in-process.

#include <string>

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "patient_commands_fixture.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app::testing {

class PlanCommandFixture : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    auto table = patients_commands();
    for (const CommandEntry& e : plans_commands()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Plan Patient"));
    tooth_ = procedure("Filling", vx::db::ProcedureScope::Tooth, 15000);
    surface_ = procedure("Composite", vx::db::ProcedureScope::Surface, 20000);
    arch_ = procedure("Denture", vx::db::ProcedureScope::Arch, 50000);
    mouth_ = procedure("Cleaning", vx::db::ProcedureScope::Mouth, 30000);
    changed_topics(std::chrono::milliseconds(100));
  }

  std::string procedure(const char* name, vx::db::ProcedureScope scope, std::int64_t price) {
    vx::db::ProcedureInput input;
    input.name_en = name;
    input.scope = scope;
    input.default_price_pt = price;
    auto id = write([&](vx::db::WriteTx& tx) { return vx::db::save_procedure(tx, std::nullopt, input); });
    EXPECT_TRUE(id);
    return id ? *id : "";
  }

  // A new plan of `patient` (the fixture's by default); gives its id.
  std::string new_plan(nlohmann::json input = nlohmann::json::object(), std::string patient = "") {
    auto a = call("plan_create", {{"patientId", patient.empty() ? patient_ : patient}, {"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  std::string new_item(const std::string& plan, nlohmann::json input) {
    auto a = call("plan_item_add", {{"planId", plan}, {"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  std::string new_phase(const std::string& plan, const std::string& name) {
    auto a = call("plan_phase_add", {{"planId", plan}, {"name", name}});
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Writes columns of a row directly, as the commands of other screens would.
  void set_row(const std::string& table, const std::string& id, const vx::db::ColumnValues& columns) {
    auto r = write([&](vx::db::WriteTx& tx) { return vx::db::update_row(tx, table, id, columns); });
    EXPECT_TRUE(r) << (r ? "" : vx::db::db_error_display(r.error()));
    changed_topics(std::chrono::milliseconds(100));
  }

  std::string patient_;
  std::string tooth_, surface_, arch_, mouth_;
};

}  // namespace vx::app::testing
