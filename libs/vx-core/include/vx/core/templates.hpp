#pragma once
// Clinic-written texts with placeholders in braces: appointment reminders sent
// to patients and clinical note templates filled in at the chair, plus the
// Arabic-Indic digit shapes and the click-to-chat link that carries a reminder.
// The renderers only substitute text. Pure functions: safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/core/civil_date.hpp"

namespace vx::core {

// The link's base address; the phone's digits and "?text=" follow it.
inline constexpr std::string_view kChatLinkBase = "https://wa.me/";

// Values of a note template; a value the caller does not have is empty.
struct NoteContext {
  std::string patient_name;
  std::string date;
  std::string doctor;
  std::string tooth;     // the tooth's label in the clinic's numbering
  std::string surfaces;  // the surface letters as shown for that tooth
  std::string procedure;
  std::string clinic_name;
};

// Values of a reminder; the appointment's date and minute (0 to 1439) are on
// the clinic's wall clock.
struct ReminderContext {
  std::string patient_name;
  std::string doctor;
  std::string clinic_name;
  std::string clinic_phone;
  CivilDate date;
  std::uint32_t minute = 0;
};

// The note template with {patient_name}, {date}, {doctor}, {tooth},
// {surfaces}, {procedure} and {clinic_name} filled in, in that order; any
// other text in braces stays. Never fails.
std::string render_note_template_text(std::string_view template_text, const NoteContext& context);

// The reminder template filled in: lines naming {clinic_phone} are dropped
// when the clinic has no phone, then {patient_name}, {date}, {time},
// {doctor}, {clinic_name} and {clinic_phone} are filled in, in that order.
// `arabic` chooses Arabic weekday names and AM/PM markers, `arabic_digits`
// Arabic-Indic digits in the date and time. Never fails.
std::string render_reminder_text(std::string_view template_text, const ReminderContext& context, bool arabic,
                                 bool arabic_digits);

// The text with every ASCII digit replaced by its Arabic-Indic shape
// (U+0660 to U+0669). Never fails.
std::string to_arabic_digits(std::string_view text);

// The reminder text used when the clinic keeps none of its own for the
// language: three lines, the clinic phone's line last. Never fails.
std::string_view builtin_reminder_text(bool arabic);

// The click-to-chat link carrying `message` to an E.164 phone; none when the
// phone is not "+" and 8 to 15 ASCII digits without a leading 0.
std::optional<std::string> chat_link(std::string_view phone, std::string_view message);

}  // namespace vx::core
