/*
 * Fills placeholders in note and reminder templates and builds chat links that carry a message.
 * Rendering is a chain of replacements, one placeholder at a time, each working on the result of
 * the one before. Reminders add two steps: lines that name the clinic's phone are removed first
 * when there is none, and date and time are formatted from numbers in English or Arabic.
 * Placeholders the chain does not know stay in the text as written.
 */
#include "vx/core/templates.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <chrono>
#include <vector>

#include "vx/core/hex.hpp"

namespace vx::core {
namespace {

// E.164 allows at most 15 digits; the shortest numbers in use have 8.
constexpr std::size_t kMinPhoneDigits = 8;
constexpr std::size_t kMaxPhoneDigits = 15;

// Both tables run from Monday to Sunday, since date_text indexes them by ISO weekday minus one.
constexpr std::array<std::string_view, 7> kWeekdaysEnglish = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                             "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kWeekdaysArabic = {"الاثنين", "الثلاثاء", "الأربعاء", "الخميس",
                                                            "الجمعة",  "السبت",    "الأحد"};

// Every non-overlapping occurrence of `placeholder`, scanning left to right.
std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search resumes in the source text after the hit, so an inserted value is not searched in
  // the same pass. `placeholder` must not be empty: it would match at the same position forever.
  for (std::size_t hit = text.find(placeholder); hit != std::string_view::npos;
       hit = text.find(placeholder, pos)) {
    out.append(text, pos, hit - pos);
    out.append(value);
    pos = hit + placeholder.size();
  }
  out.append(text, pos);
  return out;
}

// ICU's decoding macros give a negative value for ill-formed bytes, which count as visible text
// here.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The length of `text` without the white space at its end.
std::size_t length_without_trailing_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t before = end;
    UChar32 c = 0;
    // U8_PREV moves `before` to the start of the character; `end` follows once that character has
    // proved to be white space.
    U8_PREV(bytes, 0, before, c);
    if (!is_white_space(c)) break;
    end = before;
  }
  return static_cast<std::size_t>(end);
}

// Empty text counts as blank.
bool is_blank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (!is_white_space(c)) return false;
  }
  return true;
}

// The template without the lines that name {clinic_phone}, for a clinic with
// no phone: such a line would read "call us on ." otherwise.
std::string drop_clinic_phone_lines(std::string_view text) {
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t newline = text.find('\n', pos);
    std::string_view line = text.substr(pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
    // Lines are joined again with '\n' alone, so a CRLF template leaves here with LF endings.
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The whole line goes, along with anything else written on it.
    if (line.find("{clinic_phone}") == std::string_view::npos) kept.push_back(line);
    if (newline == std::string_view::npos) break;
    pos = newline + 1;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '\n';
    out += kept[i];
  }
  // Removes the gap a dropped last line leaves: "Hi\n\nCall {clinic_phone}" keeps "Hi" and an
  // empty line, joined as "Hi\n", and ends as "Hi".
  out.resize(length_without_trailing_space(out));
  return out;
}

// Keeps the last two decimal digits: 5 gives "05", 123 gives "23".
std::string two_digits(unsigned value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// "Tuesday 05/03/2024": weekday, day and month with two digits, the year unpadded.
std::string date_text(const CivilDate& date, bool arabic) {
  namespace chr = std::chrono;
  const chr::year_month_day ymd{chr::year{date.year}, chr::month{date.month}, chr::day{date.day}};
  // 5 March 2024 is a Tuesday: encoding 2, index 1.
  const unsigned weekday = chr::weekday{chr::sys_days{ymd}}.iso_encoding();  // 1 = Monday
  std::string text{(arabic ? kWeekdaysArabic : kWeekdaysEnglish)[(weekday - 1) % 7]};
  text += ' ';
  text += two_digits(date.day);
  text += '/';
  text += two_digits(date.month);
  text += '/';
  text += std::to_string(date.year);
  return text;
}

// "9:05 AM": the 12-hour clock, the hour unpadded.
std::string time_text(std::uint32_t minute, bool arabic) {
  // `minute` counts from midnight: 545 gives 9:05 AM, 0 gives 12:00 AM and 720 gives 12:00 PM.
  // 1440 wraps to 12:00 AM.
  const std::uint32_t hour = minute / 60 % 24;
  std::uint32_t hour12 = hour >= 12 ? hour - 12 : hour;
  if (hour12 == 0) hour12 = 12;
  std::string text = std::to_string(hour12);
  text += ':';
  text += two_digits(minute % 60);
  text += ' ';
  if (hour < 12) {
    text += arabic ? "ص" : "AM";
  } else {
    text += arabic ? "م" : "PM";
  }
  return text;
}

}  // namespace

std::string render_note_template_text(std::string_view template_text, const NoteContext& context) {
  std::string text = replace_all(template_text, "{patient_name}", context.patient_name);
  text = replace_all(text, "{date}", context.date);
  text = replace_all(text, "{doctor}", context.doctor);
  text = replace_all(text, "{tooth}", context.tooth);
  text = replace_all(text, "{surfaces}", context.surfaces);
  text = replace_all(text, "{procedure}", context.procedure);
  return replace_all(text, "{clinic_name}", context.clinic_name);
}

std::string render_reminder_text(std::string_view template_text, const ReminderContext& context, bool arabic,
                                 bool arabic_digits) {
  // Must run before the replacements, while {clinic_phone} still marks the lines to drop.
  std::string text =
      is_blank(context.clinic_phone) ? drop_clinic_phone_lines(template_text) : std::string(template_text);
  text = replace_all(text, "{patient_name}", context.patient_name);

  std::string date = date_text(context.date, arabic);
  // Converting the value before it is inserted leaves digits in the template, the names and the
  // phone number as they are.
  if (arabic_digits) date = to_arabic_digits(date);
  text = replace_all(text, "{date}", date);

  std::string time = time_text(context.minute, arabic);
  if (arabic_digits) time = to_arabic_digits(time);
  text = replace_all(text, "{time}", time);

  text = replace_all(text, "{doctor}", context.doctor);
  text = replace_all(text, "{clinic_name}", context.clinic_name);
  return replace_all(text, "{clinic_phone}", context.clinic_phone);
}

// Works byte by byte because the bytes of a multi-byte UTF-8 character are all 0x80 or above and
// cannot look like a digit. Each digit grows to two bytes, hence the doubled reserve; '5' becomes
// D9 A5.
std::string to_arabic_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // U+0660 + d in UTF-8 is D9 A0+d.
      out += static_cast<char>(0xD9);
      out += static_cast<char>(0xA0 + (c - '0'));
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> chat_link(std::string_view phone, std::string_view message) {
  // Allows 9 to 16 characters including the '+'. The size test comes first, so front() here and on
  // the digits below has a character to read.
  if (phone.size() < 1 + kMinPhoneDigits || phone.size() > 1 + kMaxPhoneDigits || phone.front() != '+') {
    return std::nullopt;
  }
  const std::string_view digits = phone.substr(1);
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Country codes do not start with 0, so this is a national number behind a '+'.
  if (digits.front() == '0') return std::nullopt;

  std::string link{kChatLinkBase};
  link += digits;
  link += "?text=";
  // A raw '&' or '#' in the message would end the text parameter.
  link += percent_encode(message);
  return link;
}

// The phone placeholder has a line of its own in both texts, so a clinic without a phone loses
// just that line.
std::string_view builtin_reminder_text(bool arabic) {
  if (arabic)
    return "مرحباً {patient_name}،\n"
           "نذكّركم بموعدكم في {clinic_name} يوم {date} الساعة {time} مع {doctor}.\n"
           "للاستفسار: {clinic_phone}";
  return "Hello {patient_name},\n"
         "This is a reminder of your appointment at {clinic_name} on {date} at {time} with {doctor}.\n"
         "Questions: {clinic_phone}";
}

}  // namespace vx::core
