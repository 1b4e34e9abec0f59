/*
 * Turns a parsed workbook sheet into a proposed import: which row holds the titles, which column
 * feeds which field, and how its dates are written. Titles and keywords both go through
 * normalize_header, so they are compared in one form, and guess_mapping hands columns to fields
 * from those comparisons. sheet_preview_with_guess drives the rest: it resets the session's
 * analysis, finds the header row by trying guess_mapping on the top rows, collects sample rows,
 * then lets the date cells vote on their order. The mapping it returns is also stored in the
 * session, replacing the one from any earlier preview.
 */
#include "vx/dataio/migrate_session.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "vx/core/digits.hpp"
#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/dates.hpp"

namespace vx::dataio {

namespace {

using vx::xlsx::ReadSheet;
using vx::xlsx::Row;

constexpr std::size_t kHeaderSearchRows = 10;
// Rows read to find the sheet's width; a wider row further down does not widen the preview.
constexpr std::size_t kWidthRows = 50;
constexpr std::size_t kSampleRows = 8;
constexpr std::uint64_t kDateVoteRows = 300;
// Shorter keywords must equal the whole title: "tel" would otherwise be found inside "hotel".
constexpr std::size_t kContainsMinChars = 4;

// The order inside a keyword list carries no weight, because a column is tested against the whole
// list at once. Spelling variants matter only as far as normalize_header leaves them different.
constexpr std::string_view kFileNo[] = {"file no", "file number", "fileno", "file", "رقم الملف", "رقم الملف الطبي",
                                        "ملف", "كود المريض", "كود", "رقم المريض", "patient id", "patient no",
                                        "patient code", "code", "id", "serial", "مسلسل", "م"};
constexpr std::string_view kName[] = {"name", "full name", "patient name", "patient", "اسم", "الاسم", "اسم المريض",
                                      "اسم الحاله", "الاسم بالكامل", "الاسم الكامل", "المريض"};
constexpr std::string_view kNameAr[] = {"name ar", "arabic name", "name arabic", "اسم عربي", "الاسم عربي",
                                        "الاسم بالعربي", "الاسم بالعربيه", "الاسم العربي"};
constexpr std::string_view kNameEn[] = {"name en", "english name", "name english", "اسم انجليزي", "الاسم انجليزي",
                                        "الاسم بالانجليزي", "الاسم بالانجليزيه", "الاسم الانجليزي"};
constexpr std::string_view kGender[] = {"gender", "sex", "النوع", "الجنس", "نوع"};
constexpr std::string_view kDob[] = {"dob", "date of birth", "birth date", "birthdate", "birthday",
                                     "تاريخ الميلاد", "الميلاد", "تاريخ الولاده", "ميلاد"};
constexpr std::string_view kNationalId[] = {"national id", "nid", "id number", "national no", "الرقم القومي",
                                            "رقم قومي", "الرقم القومى", "رقم البطاقه", "بطاقه", "رقم الهويه", "هويه"};
constexpr std::string_view kPhone1[] = {"phone", "mobile", "tel", "telephone", "cell", "phone 1", "mobile 1",
                                        "موبايل", "المحمول", "محمول", "تليفون", "التليفون", "الهاتف", "رقم الهاتف",
                                        "رقم الموبايل", "رقم التليفون", "هاتف", "جوال", "موبايل 1", "تليفون 1", "هاتف 1"};
constexpr std::string_view kPhone2[] = {"phone 2", "mobile 2", "phone2", "mobile2", "موبايل 2", "تليفون 2", "هاتف 2",
                                        "رقم اخر", "هاتف اخر", "تليفون اخر", "whatsapp", "واتساب", "موبايل ثاني",
                                        "تليفون ثاني", "تليفون تاني", "موبايل تاني"};
// Words that mark a landline: a phone title holding one ("تليفون المنزل",
// "Home Phone") or one of them alone names the second phone, never the main one.
constexpr std::string_view kLandlineWords[] = {"المنزل", "منزل", "البيت", "بيت", "أرضي", "الأرضي", "home", "landline"};
// "home" is left out here, so a column titled just "Home" is not claimed as a phone, while "Home
// Phone" is.
constexpr std::string_view kLandlineAlone[] = {"المنزل", "البيت", "أرضي", "الأرضي", "landline"};
constexpr std::string_view kAddress[] = {"address", "عنوان", "العنوان", "السكن"};
constexpr std::string_view kNotes[] = {"notes", "note", "remarks", "comments", "ملاحظات", "ملاحظه", "تعليق", "ملحوظات"};
constexpr std::string_view kCategory[] = {"category", "patient type", "type", "الفئه", "فئه", "نوع المريض",
                                          "التصنيف", "تصنيف"};
constexpr std::string_view kApptDate[] = {"appointment date", "appt date", "next visit", "next appointment",
                                          "visit date", "تاريخ الموعد", "موعد", "الموعد", "تاريخ الزياره",
                                          "الزياره القادمه", "الحجز", "تاريخ الحجز"};
constexpr std::string_view kApptTime[] = {"appointment time", "appt time", "time", "الوقت", "ميعاد", "ساعه الموعد",
                                          "وقت الموعد", "ساعه"};
constexpr std::string_view kApptReason[] = {"reason", "complaint", "visit reason", "سبب الزياره", "الشكوي", "الشكوى",
                                            "سبب"};
constexpr std::string_view kOpeningBalance[] = {"balance", "opening balance", "outstanding", "due", "remaining",
                                                "المتبقي", "المتبقى", "الرصيد", "رصيد", "مديونيه", "المديونيه",
                                                "المستحق", "باقي", "الباقي", "الحساب"};

// Indexed by the numeric value of ImportField, so the entries must stand in the enum's order. That
// order is also the priority within a pass: an earlier field picks its column first.
constexpr std::array<std::span<const std::string_view>, kImportFieldCount> kKeywords = {
    kFileNo, kName,  kNameAr,    kNameEn,   kGender,    kDob,      kNationalId, kPhone1,
    kPhone2, kAddress, kNotes, kCategory, kApptDate, kApptTime, kApptReason, kOpeningBalance,
};

// The titles any kind of numbered list uses; a field's other keywords are
// tried before them, so "رقم الملف" wins over a serial "م" left of it.
constexpr std::string_view kGenericKeywords[] = {"م", "id", "code", "serial", "مسلسل", "كود", "ملف", "file"};

struct Keyword {
  std::string normal;
  bool long_enough = false;  // takes part in the contains pass
  // Tried for a field only after its other keywords found no column in the same pass.
  bool generic = false;
};

// Each keyword's normal form, made once.
const std::array<std::vector<Keyword>, kImportFieldCount>& normal_keywords() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const auto table = [] {
    std::array<std::vector<Keyword>, kImportFieldCount> out;
    for (std::size_t f = 0; f < kImportFieldCount; ++f)
      for (const auto k : kKeywords[f]) {
        std::string normal = normalize_header(k);
        const bool long_enough = char_count(normal) >= kContainsMinChars;
        // Compares the raw spelling, not the normal form: a word in kGenericKeywords must be
        // written exactly as in the field's own list, or it loses its low priority.
        const bool generic = std::find(std::begin(kGenericKeywords), std::end(kGenericKeywords), k) !=
                             std::end(kGenericKeywords);
        out[f].push_back({std::move(normal), long_enough, generic});
      }
    return out;
  }();
  return table;
}

// Exact wants the whole title to equal a keyword; Contains accepts a keyword anywhere in the
// title, even inside a longer word.
enum class Pass { Exact, Contains };

std::vector<std::string> title_words(const std::string& title) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < title.size();) {
    // With no space left, find gives npos and min turns it into the title's size, so the last word
    // is taken and the loop ends. "home phone" gives end 4, then end 10, and stops at 11.
    const auto end = std::min(title.find(' ', at), title.size());
    if (end > at) words.push_back(title.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The title must already be in normal form, as k.normal is; nothing is normalized here.
bool keyword_matches(const Keyword& k, const std::string& title, Pass pass) {
  if (pass == Pass::Exact) return title == k.normal;
  return k.long_enough && title.find(k.normal) != std::string::npos;
}

enum class Script { None, Arabic, Latin };

// The script of a title's letters: Arabic when it has any Arabic letter.
Script title_script(const std::string& title) {
  Script found = Script::None;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
  const auto length = static_cast<std::int32_t>(title.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the character and sets c negative for malformed bytes, which are then
    // skipped.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status)) continue;
    if (script == USCRIPT_ARABIC) return Script::Arabic;
    // Latin is only remembered, since an Arabic letter may still follow and decides the result.
    // Digits and spaces belong to neither script, so a title such as "2024" stays None.
    if (script == USCRIPT_LATIN) found = Script::Latin;
  }
  return found;
}

// Digits are not alphabetic in Unicode, so the number categories are tested separately. Without
// them "phone 2" would lose its 2 and equal "phone".
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::size_t non_blank_cells(const Row& row) {
  return static_cast<std::size_t>(
      std::count_if(row.begin(), row.end(), [](const auto& c) { return !vx::xlsx::is_blank_cell(c); }));
}

// A row without any cells counts as blank too.
bool is_blank_row(const Row& row) {
  return std::all_of(row.begin(), row.end(), [](const auto& c) { return vx::xlsx::is_blank_cell(c); });
}

std::size_t non_empty_texts(const std::vector<std::string>& texts) {
  return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const auto& t) { return !t.empty(); }));
}

// The first choice is a row with at least two texts and a recognized title; failing that, the
// first row with two filled cells; failing that, row 0. Row 0 is also the answer for an empty
// sheet, so the caller must check the result against the row count.
std::uint64_t find_header_row(const ReadSheet& sheet) {
  const std::size_t search = std::min(sheet.rows.size(), kHeaderSearchRows);
  for (std::size_t r = 0; r < search; ++r) {
    const auto texts = cells_to_texts(sheet.rows[r]);
    // Asking for two texts passes over a banner above the table: "Patient list" alone in its row
    // holds the keyword "patient" but is not a header.
    if (non_empty_texts(texts) >= 2 && !guess_mapping(texts).fields.empty()) return r;
  }
  for (std::size_t r = 0; r < search; ++r)
    if (non_blank_cells(sheet.rows[r]) >= 2) return r;
  return 0;
}

}  // namespace

std::string normalize_header(std::string_view text) {
  // Digits are made western first, so a title numbered with Arabic digits can equal a keyword that
  // ends in "1" or "2".
  const std::string normal = vx::core::normalize_search_text(vx::core::to_western_digits(text));
  std::string spaced;
  spaced.reserve(normal.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(normal.data());
  const auto length = static_cast<std::int32_t>(normal.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_alphanumeric(c)) {
      // The original bytes are copied, so no character has to be encoded again. Punctuation and
      // malformed bytes become a space, which keeps the words on both sides apart.
      spaced.append(normal, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else {
      spaced.push_back(' ');
    }
  }
  // Runs of spaces shrink to one and the ends are trimmed: "no.2 - " was spaced to "no 2   " and
  // comes out as "no 2". Text with no letters or digits gives an empty string.
  std::string out;
  std::size_t at = 0;
  while (at < spaced.size()) {
    const auto begin = spaced.find_first_not_of(' ', at);
    if (begin == std::string::npos) break;
    auto end = spaced.find(' ', begin);
    if (end == std::string::npos) end = spaced.size();
    if (!out.empty()) out.push_back(' ');
    out.append(spaced, begin, end - begin);
    at = end;
  }
  return out;
}

// Gives the keywords as written, not their normal forms. The span points at static data, so it
// never dangles.
std::span<const std::string_view> header_keywords(ImportField field) { return kKeywords[static_cast<std::size_t>(field)]; }

// Gives each field at most one column and each column at most one field. Landline titles are
// settled first, then exact titles for all fields, then titles that contain a keyword, then a
// second name in the other script. The header row and date order are left for the caller to set.
Mapping guess_mapping(const std::vector<std::string>& headers) {
  Mapping mapping;
  std::vector<std::string> normal;
  normal.reserve(headers.size());
  for (const auto& h : headers) normal.push_back(normalize_header(h));
  std::vector<bool> used(normal.size(), false);
  std::array<std::optional<std::size_t>, kImportFieldCount> column_of{};
  const auto& keywords = normal_keywords();
  // The only place where a column is taken. It marks the column, the field and the mapping
  // together, which is what keeps both from being used twice.
  const auto assign = [&](std::size_t f, std::size_t col) {
    used[col] = true;
    column_of[f] = col;
    mapping.fields.push_back({static_cast<ImportField>(f), static_cast<std::uint32_t>(col)});
  };
  const auto free_column = [&](std::size_t col) { return !used[col] && !normal[col].empty(); };
  const auto matches = [&](std::size_t f, std::size_t col, Pass pass, bool generic) {
    return std::any_of(keywords[f].begin(), keywords[f].end(), [&](const Keyword& k) {
      return k.generic == generic && keyword_matches(k, normal[col], pass);
    });
  };
  // The leftmost free column that one of the field's keywords names; the
  // generic keywords only when no other one does.
  const auto guess_field = [&](std::size_t f, Pass pass) {
    // Generic keywords wait only within one pass. In the exact pass "id" still takes the file
    // number ahead of "old file number", which merely contains a keyword.
    for (const bool generic : {false, true})
      for (std::size_t col = 0; col < normal.size(); ++col)
        if (free_column(col) && matches(f, col, pass, generic)) return assign(f, col);
  };
  // A landline's title holds a main-phone word ("تليفون المنزل"), which the
  // main phone would take first: the leftmost such column is the second phone.
  const auto phone1 = static_cast<std::size_t>(ImportField::Phone1);
  const auto phone2 = static_cast<std::size_t>(ImportField::Phone2);
  for (std::size_t col = 0; col < normal.size() && !column_of[phone2]; ++col) {
    if (!free_column(col)) continue;
    const auto words = title_words(normal[col]);
    const auto is_one_of = [](const std::string& w, std::span<const std::string_view> list) {
      // The list words are stored as written, so they are normalized before being compared with
      // words of a normalized title.
      return std::any_of(list.begin(), list.end(), [&](std::string_view l) { return normalize_header(l) == w; });
    };
    const bool alone = words.size() == 1 && is_one_of(words[0], kLandlineAlone);
    const bool landline = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return is_one_of(w, kLandlineWords);
    });
    // The word test catches keywords too short for the contains pass, as in "home tel". A title
    // such as "home address" has a landline word but no phone word and stays free for the address.
    const bool phone_word = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return std::any_of(keywords[phone1].begin(), keywords[phone1].end(), [&](const Keyword& k) { return k.normal == w; });
    }) || matches(phone1, col, Pass::Contains, false);
    if (alone || (landline && phone_word)) assign(phone2, col);
  }
  // The exact pass must finish for all fields before the contains pass starts. With the titles
  // "phone 2" and "cell phone", the second phone takes "phone 2" exactly and the main phone then
  // gets "cell phone"; otherwise the main phone would take "phone 2", the leftmost title
  // containing "phone".
  for (const Pass pass : {Pass::Exact, Pass::Contains})
    for (std::size_t f = 0; f < kImportFieldCount; ++f)
      if (!column_of[f]) guess_field(f, pass);

  // A sheet that gives the name twice, in Arabic and in Latin letters: the
  // title of the other script goes to that language's name field. Only a
  // title that is a name keyword itself: "Doctor Name" is someone else's.
  const auto name = static_cast<std::size_t>(ImportField::Name);
  if (column_of[name]) {
    const Script script = title_script(normal[*column_of[name]]);
    // With "الاسم" left of "Name", the first is the main name and "Name" becomes the English one.
    // In the opposite order "Name" is the main name and "الاسم" the Arabic one.
    const ImportField other = script == Script::Arabic ? ImportField::NameEn : ImportField::NameAr;
    const Script wanted = script == Script::Arabic ? Script::Latin : Script::Arabic;
    const auto o = static_cast<std::size_t>(other);
    // Nothing is searched when the main name's title has no letters of either script, and the loop
    // ends once a column is assigned.
    for (std::size_t col = 0; script != Script::None && !column_of[o] && col < normal.size(); ++col) {
      if (!free_column(col) || title_script(normal[col]) != wanted) continue;
      if (matches(name, col, Pass::Exact, false)) assign(o, col);
    }
  }
  // Fields were added in the order they were matched; callers get them in sheet order. No two
  // entries share a column, so the result is unambiguous.
  std::sort(mapping.fields.begin(), mapping.fields.end(),
            [](const FieldMap& a, const FieldMap& b) { return a.column < b.column; });
  return mapping;
}

// Tests one title against one field, without the competition between fields that guess_mapping
// applies. One title can therefore name several fields: "patient phone" contains both "patient"
// and "phone".
bool title_names_field(std::string_view title, ImportField field) {
  const std::string normal = normalize_header(title);
  if (normal.empty()) return false;
  const auto& keywords = normal_keywords()[static_cast<std::size_t>(field)];
  return std::any_of(keywords.begin(), keywords.end(), [&](const Keyword& k) {
    return keyword_matches(k, normal, Pass::Exact) || keyword_matches(k, normal, Pass::Contains);
  });
}

// Lets the birth date and appointment date columns vote on how dates are written. 25/03/2020 votes
// day first, 03/25/2020 month first, and 03/04/2020 does not vote because it reads either way.
// Expects mapping.header_row to be set.
DateOrder guess_date_order(const ReadSheet& sheet, const Mapping& mapping) {
  std::uint64_t year_first = 0, day_first = 0, month_first = 0;
  // Widened before adding, so the largest 32-bit header row does not wrap around to 0.
  const std::uint64_t first = std::uint64_t{mapping.header_row} + 1;
  for (const ImportField field : {ImportField::Dob, ImportField::ApptDate}) {
    const auto it = std::find_if(mapping.fields.begin(), mapping.fields.end(),
                                 [field](const FieldMap& f) { return f.field == field; });
    if (it == mapping.fields.end()) continue;
    // The window counts sheet rows, blank ones included: a header in row 2 gives rows 3 to 302.
    for (std::uint64_t r = first; r < sheet.rows.size() && r < first + kDateVoteRows; ++r) {
      const Row& row = sheet.rows[r];
      if (it->column >= row.size()) continue;
      // Only text shows the order in which someone typed the parts; cells of other kinds do not
      // vote.
      const auto* text = std::get_if<vx::xlsx::Text>(&row[it->column]);
      if (!text) continue;
      const auto parts = split_date_text(text->text);
      if (!parts || parts->numbers.size() != 3) continue;
      const auto& n = parts->numbers;
      if (n[0].digits == 4) {
        ++year_first;
      } else if (n[0].value > 12) {
        ++day_first;
      } else if (n[1].value >= 13) {
        ++month_first;
      }
    }
  }
  // Year first must outnumber both other orders together. Three year votes against two day and one
  // month votes are not enough, and day first wins. Ties and sheets without votes also end as day
  // first.
  if (year_first > 0 && year_first > day_first + month_first) return DateOrder::Ymd;
  if (month_first > day_first) return DateOrder::Mdy;
  return DateOrder::Dmy;
}

// Blank cells keep their place, so a position in the result is still the column number.
std::vector<std::string> cells_to_texts(const Row& cells) {
  std::vector<std::string> out;
  out.reserve(cells.size());
  for (const auto& c : cells) out.push_back(cell_to_text(c));
  return out;
}

DbResult<SheetPreview> sheet_preview_with_guess(MigrationSession& session, std::size_t sheet_index,
                                                std::optional<std::uint32_t> header_row) {
  // Checked before the session is touched, so a bad index leaves the earlier selection and
  // analysis as they were.
  if (sheet_index >= session.sheets.size()) return std::unexpected(DbError::not_found());
  session.selected_sheet = sheet_index;
  // The analyzed rows belong to the previous sheet or mapping and must not outlive it.
  session.analyzed = false;
  session.rows.clear();
  const ReadSheet& sheet = session.sheets[sheet_index];
  // A given header row is used even when it lies past the end. Headers and sample are then empty
  // and the row count is 0, but the call still succeeds.
  const std::uint64_t header = header_row ? *header_row : find_header_row(sheet);
  const bool header_inside = header < sheet.rows.size();

  SheetPreview preview;
  preview.sheet = static_cast<std::uint32_t>(sheet_index);
  if (header_inside) preview.headers = cells_to_texts(sheet.rows[header]);
  std::size_t width = preview.headers.size();
  for (std::size_t r = 0; r < std::min(sheet.rows.size(), kWidthRows); ++r) width = std::max(width, sheet.rows[r].size());
  // Only ever lengthens the list. Columns without a title get an empty one, which guess_mapping
  // leaves alone.
  preview.headers.resize(width);

  if (header_inside) {
    for (std::size_t r = static_cast<std::size_t>(header) + 1; r < sheet.rows.size(); ++r) {
      const Row& row = sheet.rows[r];
      if (is_blank_row(row)) continue;
      // Counts all filled rows below the header, although only the first few are kept as a sample.
      ++preview.rows;
      if (preview.sample.size() < kSampleRows) {
        // Samples are made as wide as the headers: short rows are padded with empty texts and
        // longer ones are cut.
        std::vector<std::string> texts(width);
        for (std::size_t c = 0; c < width && c < row.size(); ++c) texts[c] = cell_to_text(row[c]);
        preview.sample.push_back(std::move(texts));
      }
    }
  }

  preview.mapping = guess_mapping(preview.headers);
  // Must be set before the date order is guessed, because the vote starts at the row after it.
  preview.mapping.header_row = static_cast<std::uint32_t>(header);
  preview.mapping.date_order = guess_date_order(sheet, preview.mapping);
  session.mapping = preview.mapping;
  return preview;
}

// Prefers a visible sheet with rows, then a hidden one with rows. The 0 at the end is returned
// even for an empty list, so it is not proof that a sheet exists.
std::size_t migration_start_sheet(const std::vector<vx::xlsx::ReadSheet>& sheets) {
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (!sheets[i].hidden && !sheets[i].rows.empty()) return i;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (!sheets[i].rows.empty()) return i;
  return 0;
}

}  // namespace vx::dataio
