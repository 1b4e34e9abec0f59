/*
 * Runs the default seeding and writes hand-made questions through the owner's write transaction,
 * and builds editor inputs in memory for the tests to pass on themselves. A seeded question is
 * reached by its key, through the id derived from the key and the organisation, so a test can
 * place or delete a default question before seeding runs.
 */
#pragma once
// A clinic with an empty questionnaire, and the editor's inputs, for the
// questionnaire tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {

class MedicalQuestionsTest : public ClinicFixture {
 protected:
  std::uint32_t seed() {
    auto r = as_owner([](WriteTx& tx) { return seed_medical_questions(tx); });
    EXPECT_TRUE(r) << (r ? "" : db_error_display(r.error()));
    // 999 stands for a failed run, as 0 is a real result: a second seeding adds nothing.
    return r.value_or(999);
  }
  // Inserts the row directly, so that the test chooses the id and the sort number, which
  // create_medical_question would otherwise assign.
  void add_question(const std::string& id, std::int64_t sort) {
    auto r = as_owner([&](WriteTx& tx) {
      return insert_row(tx, "medical_questions", id,
                        {{"text_en", SqlValue{std::string("Own question")}},
                         {"answer_type", SqlValue{std::string("text")}},
                         {"sort", SqlValue{sort}}});
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  // Dereferenced unchecked, which relies on kOrgId being a valid UUID.
  std::string id_of(std::string_view key) { return *default_question_id(kOrgId, key); }

  // The editor's inputs the cases build.
  static QuestionOption opt(std::string value, std::optional<std::string> ar, std::optional<std::string> en) {
    return {std::move(value), std::move(ar), std::move(en)};
  }

  static QuestionInput question(AnswerType type, std::vector<QuestionOption> options = {},
                                std::optional<AlertRule> alert = std::nullopt) {
    QuestionInput in;
    in.text_en = "Question";
    in.answer_type = type;
    in.options = std::move(options);
    in.alert = std::move(alert);
    return in;
  }

  // The yes and answered rules carry no values; only the options rule lists the ones that raise
  // the alert.
  static inline const AlertRule kYes{AlertRule::Kind::Yes, {}};
  static inline const AlertRule kAnswered{AlertRule::Kind::Answered, {}};
  static AlertRule options_rule(std::vector<std::string> values) {
    return {AlertRule::Kind::Options, std::move(values)};
  }
};

}  // namespace vx::db::testing
