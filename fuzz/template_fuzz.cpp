// Feeds arbitrary templates and values to the note and reminder renderers and
// the click-to-chat link: they must never crash, and a link must carry only
// unreserved characters and well-formed percent escapes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vx/core/templates.hpp"

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Undoes the percent encoding of everything after "?text=" and compares it with the message, so a
// lost, added or changed byte aborts. The text must be the last part of the link: a following '&'
// is neither unreserved nor an escape.
void check_link(const std::string& link, const std::string& message) {
  const std::size_t query = link.find("?text=");
  if (query == std::string::npos) std::abort();
  std::string decoded;
  for (std::size_t i = query + 6; i < link.size(); ++i) {
    if (is_unreserved(link[i])) {
      decoded += link[i];
    } else if (link[i] == '%' && i + 2 < link.size() && is_upper_hex(link[i + 1]) && is_upper_hex(link[i + 2])) {
      // Both digits were checked above, so stoi cannot throw. "%D9" gives 217, stored as the
      // single byte 0xD9; the loop's own step then passes the last digit.
      decoded += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      std::abort();
    }
  }
  if (decoded != message) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  vx::core::NoteContext note;
  note.patient_name = in.ConsumeRandomLengthString(64);
  note.date = in.ConsumeRandomLengthString(16);
  note.doctor = in.ConsumeRandomLengthString(32);
  note.tooth = in.ConsumeRandomLengthString(8);
  note.surfaces = in.ConsumeRandomLengthString(8);
  note.procedure = in.ConsumeRandomLengthString(32);
  note.clinic_name = in.ConsumeRandomLengthString(32);

  vx::core::ReminderContext reminder;
  reminder.patient_name = note.patient_name;
  reminder.doctor = note.doctor;
  reminder.clinic_name = note.clinic_name;
  reminder.clinic_phone = in.ConsumeRandomLengthString(20);
  vx::core::CivilDate date{in.ConsumeIntegralInRange<std::int32_t>(-9999, 9999),
                           in.ConsumeIntegralInRange<std::uint8_t>(1, 12), in.ConsumeIntegralInRange<std::uint8_t>(1, 31)};
  // The day is drawn up to 31 whatever the month, so 31 April becomes 28 April, a day that each
  // month has.
  if (!vx::core::is_valid_date(date)) date.day = 28;
  reminder.date = date;
  reminder.minute = in.ConsumeIntegralInRange<std::uint32_t>(0, 1439);
  const bool arabic = in.ConsumeBool();
  // The second flag is drawn only when the first is true, so Arabic digits never come without
  // Arabic.
  const bool arabic_digits = arabic && in.ConsumeBool();
  const std::string phone = in.ConsumeRandomLengthString(20);
  // Has to be the last draw, since it takes all the bytes that are left.
  const std::string template_text = in.ConsumeRemainingBytesAsString();

  (void)vx::core::render_note_template_text(template_text, note);
  const std::string message = vx::core::render_reminder_text(template_text, reminder, arabic, arabic_digits);
  const std::string digits = vx::core::to_arabic_digits(message);
  for (const char c : digits) {
    if (c >= '0' && c <= '9') std::abort();
  }
  // A fuzzed phone may be refused; only a link that is returned gets checked.
  if (const auto link = vx::core::chat_link(phone, message)) check_link(*link, message);
  // This fixed number must give a link for any text, so here a refusal aborts.
  if (const auto link = vx::core::chat_link("+201001234567", template_text)) {
    check_link(*link, template_text);
  } else {
    std::abort();
  }
  return 0;
}
