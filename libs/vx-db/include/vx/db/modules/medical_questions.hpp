#pragma once
// The clinic's default medical questionnaire: the nine questions every new
// clinic starts with, and their seeding into `medical_questions` with ids that
// every device of the clinic derives alike. Runs on the caller's write
// transaction and takes no lock of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/error.hpp"
#include "vx/db/write_tx.hpp"

namespace vx::db {

// One default question: its key (the name part of its id), answer type,
// texts and the stored form of its alert rule (empty for none).
struct DefaultQuestion {
  std::string_view key;
  std::string_view answer_type;
  std::string_view text_ar;
  std::string_view text_en;
  std::string_view alert_rule;
};

inline constexpr std::array<DefaultQuestion, 9> DEFAULT_MEDICAL_QUESTIONS = {{
    {"diabetes", "yes_no", "هل تعاني من مرض السكر؟", "Do you have diabetes?", R"({"kind":"yes"})"},
    {"hypertension", "yes_no", "هل تعاني من ارتفاع ضغط الدم؟", "Do you have high blood pressure?",
     R"({"kind":"yes"})"},
    {"heart", "yes_no", "هل لديك مرض في القلب أو صمام صناعي؟", "Do you have heart disease or an artificial valve?",
     R"({"kind":"yes"})"},
    {"anticoagulants", "yes_no", "هل تتناول أدوية سيولة الدم (مثل الأسبرين أو الوارفارين)؟",
     "Do you take blood thinners (e.g. aspirin, warfarin)?", R"({"kind":"yes"})"},
    {"bleeding", "yes_no", "هل لديك مشكلة في تجلط الدم أو نزيف مطوّل؟", "Do you have a bleeding or clotting disorder?",
     R"({"kind":"yes"})"},
    {"hepatitis", "yes_no", "هل أصبت بالتهاب الكبد الفيروسي (B أو C)؟", "Have you had hepatitis B or C?",
     R"({"kind":"yes"})"},
    {"pregnancy", "yes_no", "هل أنتِ حامل أو تشكّين في الحمل؟", "Are you pregnant or might you be?",
     R"({"kind":"yes"})"},
    {"allergies", "text", "هل لديك حساسية من أي دواء أو مخدّر (مثل البنسلين أو البنج)؟",
     "Any allergy to medicines or anaesthetics (e.g. penicillin)?", R"({"kind":"answered"})"},
    {"medications", "text", "ما الأدوية التي تتناولها حاليًا؟", "Which medicines do you take now?", ""},
}};

// The id of a default question: version 5 of "mq:default:" + key in the
// organisation's namespace; none when `org_id` is not UUID text.
std::optional<std::string> default_question_id(std::string_view org_id, std::string_view key);

// Adds the default questions that have no row yet (live or deleted, so a
// question the clinic deleted never comes back) after the highest live sort;
// every entry keeps its place in the numbering, skipped or not. Returns how
// many it inserted; NotFound when the transaction's organisation id is not a
// UUID (nothing written), else the first database error.
DbResult<std::uint32_t> seed_medical_questions(WriteTx& tx);

}  // namespace vx::db
