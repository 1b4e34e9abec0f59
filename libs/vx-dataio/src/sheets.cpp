/*
 * Defines the workbook's sheets as constant tables and turns workbook cells back into the plain
 * texts that the row rules read. A column pairs a key and a cell kind with the SQL expression that
 * fills it and, where a re-import may change the value, with a column to write. On the way back,
 * read_typed_cell picks a reading by the column's kind and answers with normalised text or an
 * error code. Money cells are read as pounds and come out as whole piastres. The tables have
 * static storage, so spans and pointers into them stay valid while the program runs.
 */
#include "vx/dataio/sheets.hpp"

#include "strict_integer.hpp"

#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <array>
#include <charconv>
#include <cmath>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "vx/core/digits.hpp"
#include "vx/core/phone.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/dates.hpp"
#include "vx/dataio/migrate.hpp"
#include "vx/xlsx/sheet_writer.hpp"

namespace vx::dataio {

namespace {

using K = SheetColumnKind;

// Leaving out write makes a column export-only, since column_is_writable needs it. The key is more
// than a caption: the layout signature, the label keys and the row rules' lookups are built on it,
// so renaming one affects them all.
constexpr SheetColumn col(std::string_view key, K kind, double width, std::string_view expr,
                          std::optional<std::string_view> write = std::nullopt) {
  return SheetColumn{key, expr, write, width, kind};
}

// The phones expression joins the live numbers in sort order with ';', the same separator
// read_phones writes and read_patient_row splits on, so the three must change together.
// file_number, category, alerts, merged_into and created_at have no write column.
constexpr std::array kPatients = {
    col("file_number", K::Integer, 12, "t.file_number"),
    col("legacy_file_number", K::Text, 14, "t.legacy_file_number", "legacy_file_number"),
    col("name_ar", K::Text, 28, "t.name_ar", "name_ar"),
    col("name_en", K::Text, 28, "t.name_en", "name_en"),
    col("gender", K::Text, 8, "t.gender", "gender"),
    col("date_of_birth", K::Date, 13, "t.date_of_birth", "date_of_birth"),
    col("national_id", K::Text, 17, "t.national_id", "national_id"),
    col("phones", K::Phones, 24,
        "(SELECT group_concat(e164, ';') FROM (SELECT e164 FROM patient_phones WHERE patient_id = t.id AND "
        "deleted_at IS NULL ORDER BY sort))",
        "phones"),
    col("category", K::Text, 16, "COALESCE(pc.name_ar, pc.name_en)"),
    col("alerts", K::Text, 34,
        "(SELECT group_concat(a.text, ' | ') FROM patient_alerts a WHERE a.patient_id = t.id AND a.active = 1 AND "
        "a.deleted_at IS NULL)"),
    col("address", K::Text, 30, "t.address", "address"),
    col("notes", K::Text, 34, "t.notes", "notes"),
    col("merged_into", K::Integer, 12, "(SELECT m.file_number FROM patients m WHERE m.id = t.merged_into_id)"),
    col("created_at", K::Instant, 18, "t.created_at"),
};

// The patient name falls back to walkin_name, which covers an appointment with no patient linked.
// Only reason and notes have a write column; times, status and the joined names are there to be
// read.
constexpr std::array kAppointments = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en, t.walkin_name)"),
    col("doctor", K::Text, 20, "COALESCE(d.name_ar, d.name_en)"),
    col("chair", K::Text, 14, "COALESCE(ch.name_ar, ch.name_en)"),
    col("start_at", K::Instant, 18, "t.start_at"),
    col("end_at", K::Instant, 18, "t.end_at"),
    col("duration_min", K::Integer, 10, "t.duration_min"),
    col("status", K::Text, 11, "t.status"),
    col("kind", K::Text, 9, "t.kind"),
    col("procedure", K::Text, 20, "COALESCE(pr.name_ar, pr.name_en)"),
    col("reason", K::Text, 28, "t.reason", "reason"),
    col("notes", K::Text, 34, "t.notes", "notes"),
    col("walkin_phone", K::Text, 16, "t.walkin_phone"),
};

constexpr std::array kVisits = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("doctor", K::Text, 20, "COALESCE(d.name_ar, d.name_en)"),
    col("visit_date", K::Date, 13, "t.visit_date"),
    col("started_at", K::Instant, 18, "t.started_at"),
    col("ended_at", K::Instant, 18, "t.ended_at"),
    col("chief_complaint", K::Text, 34, "t.chief_complaint"),
    col("status", K::Text, 11, "t.status"),
};

// A missing unit price leaves unit_price empty but counts as 0 in total, so 3 units with no price
// show a total of 0. is_correction is 1 exactly when voids_id is set.
constexpr std::array kPerformed = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("visit_date", K::Date, 13, "v.visit_date"),
    col("procedure", K::Text, 26, "COALESCE(pr.name_ar, pr.name_en)"),
    col("tooth", K::Integer, 8, "t.tooth_fdi"),
    col("surfaces", K::Text, 10, "t.surfaces"),
    col("arch", K::Text, 8, "t.arch"),
    col("qty", K::Integer, 6, "t.qty"),
    col("unit_price", K::Money, 14, "t.unit_price_pt"),
    col("total", K::Money, 14, "t.qty * COALESCE(t.unit_price_pt, 0)"),
    col("performed_at", K::Instant, 18, "t.performed_at"),
    col("doctor", K::Text, 20, "COALESCE(d.name_ar, d.name_en)"),
    col("notes", K::Text, 30, "t.notes"),
    col("is_correction", K::Flag, 11, "CASE WHEN t.voids_id IS NULL THEN 0 ELSE 1 END"),
};

constexpr std::array kPlans = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("title", K::Text, 28, "t.title"),
    col("doctor", K::Text, 20, "COALESCE(d.name_ar, d.name_en)"),
    col("status", K::Text, 11, "t.status"),
    col("accepted_at", K::Instant, 18, "t.accepted_at"),
    col("notes", K::Text, 30, "t.notes"),
};

// An item with no catalogue name shows its own description in the procedure column. The plan and
// phase titles come from the tp and ph joins of the sheet's FROM text.
constexpr std::array kPlanItems = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("plan", K::Text, 24, "tp.title"),
    col("phase", K::Text, 16, "ph.name"),
    col("procedure", K::Text, 26, "COALESCE(pr.name_ar, pr.name_en, t.description)"),
    col("tooth", K::Integer, 8, "t.tooth_fdi"),
    col("surfaces", K::Text, 10, "t.surfaces"),
    col("arch", K::Text, 8, "t.arch"),
    col("qty", K::Integer, 6, "t.qty"),
    col("unit_price", K::Money, 14, "t.unit_price_pt"),
    col("status", K::Text, 11, "t.status"),
    col("declined_on", K::Date, 13, "t.declined_on"),
    col("declined_reason", K::Text, 26, "t.declined_reason"),
};

constexpr std::array kInvoices = {
    col("invoice_number", K::Text, 14, "t.invoice_number"),
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("applies_to", K::Text, 10, "t.applies_to"),
    col("status", K::Text, 10, "t.status"),
    col("issued_at", K::Instant, 18, "t.issued_at"),
    col("subtotal", K::Money, 14, "t.subtotal_pt"),
    col("discount", K::Money, 14, "t.discount_pt"),
    col("vat", K::Money, 14, "t.vat_pt"),
    col("total", K::Money, 14, "t.total_pt"),
    col("voided_at", K::Instant, 18, "t.voided_at"),
    col("void_reason", K::Text, 26, "t.void_reason"),
    col("notes", K::Text, 30, "t.notes"),
};

// The discount shown is the line's own discount plus its share_pt: 500 and 200 piastres show as
// 700. In SQL a null on either side makes the sum null.
constexpr std::array kInvoiceLines = {
    col("invoice_number", K::Text, 14, "i.invoice_number"),
    col("description", K::Text, 30, "COALESCE(t.description_ar, t.description_en, pr.name_ar, pr.name_en)"),
    col("tooth", K::Integer, 8, "t.tooth_fdi"),
    col("qty", K::Integer, 6, "t.qty"),
    col("unit_price", K::Money, 14, "t.unit_price_pt"),
    col("discount", K::Money, 14, "t.discount_pt + t.share_pt"),
    col("vat", K::Money, 14, "t.vat_pt"),
    col("line_total", K::Money, 14, "t.line_total_pt"),
};

constexpr std::array kPayments = {
    col("receipt_number", K::Text, 14, "t.receipt_number"),
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("applies_to", K::Text, 10, "t.applies_to"),
    col("received_at", K::Instant, 18, "t.received_at"),
    col("amount", K::Money, 14, "t.amount_pt"),
    col("method", K::Text, 14, "COALESCE(m.name_ar, m.name_en)"),
    col("reference", K::Text, 16, "t.reference"),
    col("notes", K::Text, 26, "t.notes"),
    col("reverses", K::Text, 14, "rv.receipt_number"),
};

constexpr std::array kInstallments = {
    col("patient_file", K::Integer, 12, "p.file_number"),
    col("patient", K::Text, 28, "COALESCE(p.name_ar, p.name_en)"),
    col("applies_to", K::Text, 10, "ip.applies_to"),
    col("seq", K::Integer, 6, "t.seq"),
    col("due_date", K::Date, 13, "t.due_date"),
    col("amount", K::Money, 14, "t.amount_pt"),
    col("plan_status", K::Text, 11, "ip.status"),
};

// Some keys differ from the store's names: duration_min writes default_duration_min and price
// writes default_price_pt. catalog_rules finds cells by the key, not by the store's name.
constexpr std::array kCatalog = {
    col("code", K::Text, 12, "t.code", "code"),
    col("name_ar", K::Text, 28, "t.name_ar", "name_ar"),
    col("name_en", K::Text, 28, "t.name_en", "name_en"),
    col("category", K::Text, 16, "COALESCE(pc.name_ar, pc.name_en)"),
    col("duration_min", K::Integer, 10, "t.default_duration_min", "default_duration_min"),
    col("price", K::Money, 14, "t.default_price_pt", "default_price_pt"),
    col("scope", K::Text, 10, "t.scope", "scope"),
    col("chart_effect", K::Text, 12, "t.chart_effect", "chart_effect"),
    col("vat_exempt", K::Flag, 10, "t.vat_exempt", "vat_exempt"),
    col("active", K::Flag, 8, "t.active", "active"),
    col("sort", K::Integer, 6, "t.sort", "sort"),
};

constexpr std::array kDoctors = {
    col("name_ar", K::Text, 28, "t.name_ar", "name_ar"),
    col("name_en", K::Text, 28, "t.name_en", "name_en"),
    col("specialty", K::Text, 20, "t.specialty", "specialty"),
    col("phone", K::Text, 16, "t.phone", "phone"),
    col("color", K::Text, 10, "t.color", "color"),
    col("active", K::Flag, 8, "t.active", "active"),
    col("sort", K::Integer, 6, "t.sort", "sort"),
};

constexpr std::array kChairs = {
    col("name_ar", K::Text, 24, "t.name_ar", "name_ar"),
    col("name_en", K::Text, 24, "t.name_en", "name_en"),
    col("active", K::Flag, 8, "t.active", "active"),
    col("sort", K::Integer, 6, "t.sort", "sort"),
};

// The third text of an entry is the FROM clause with its joins and its WHERE, the fourth the sort
// order. The column expressions rely on the aliases set there (t for the sheet's own table, p, d,
// pr and so on), so an alias and its uses must change together. LEFT JOIN keeps a row whose
// doctor, chair or category is missing, while a plain JOIN drops a row without its partner. The
// array size is written out: set too high, it would leave a blank entry at the end without a
// compile error.
const std::array<SheetSpec, 13> kCatalogSheets = {{
    {"patients", "patients",
     "patients t LEFT JOIN patient_categories pc ON pc.id = t.category_id WHERE t.deleted_at IS NULL",
     "t.file_number, t.created_at", kPatients, SheetMode::Editable},
    {"appointments", "appointments",
     "appointments t LEFT JOIN patients p ON p.id = t.patient_id LEFT JOIN doctors d ON d.id = t.doctor_id LEFT JOIN "
     "chairs ch ON ch.id = t.chair_id LEFT JOIN procedures_catalog pr ON pr.id = t.procedure_id WHERE t.deleted_at IS "
     "NULL",
     "t.start_at, t.created_at", kAppointments, SheetMode::UpdateOnly},
    {"visits", "visits",
     "visits t JOIN patients p ON p.id = t.patient_id LEFT JOIN doctors d ON d.id = t.doctor_id WHERE t.deleted_at IS "
     "NULL",
     "t.visit_date, t.started_at", kVisits, SheetMode::ReadOnly},
    {"performed", "performed_procedures",
     "performed_procedures t JOIN visits v ON v.id = t.visit_id JOIN patients p ON p.id = v.patient_id LEFT JOIN "
     "procedures_catalog pr ON pr.id = t.procedure_id LEFT JOIN doctors d ON d.id = t.doctor_id WHERE t.deleted_at IS "
     "NULL",
     "t.performed_at", kPerformed, SheetMode::ReadOnly},
    {"plans", "treatment_plans",
     "treatment_plans t JOIN patients p ON p.id = t.patient_id LEFT JOIN doctors d ON d.id = t.doctor_id WHERE "
     "t.deleted_at IS NULL",
     "p.file_number, t.created_at", kPlans, SheetMode::ReadOnly},
    {"plan_items", "treatment_plan_items",
     "treatment_plan_items t JOIN treatment_plans tp ON tp.id = t.plan_id JOIN patients p ON p.id = tp.patient_id LEFT "
     "JOIN treatment_plan_phases ph ON ph.id = t.phase_id LEFT JOIN procedures_catalog pr ON pr.id = t.procedure_id "
     "WHERE t.deleted_at IS NULL",
     "p.file_number, tp.created_at, ph.sort, t.sort", kPlanItems, SheetMode::ReadOnly},
    {"invoices", "invoices", "invoices t JOIN patients p ON p.id = t.patient_id WHERE t.deleted_at IS NULL",
     "t.issued_at, t.created_at", kInvoices, SheetMode::ReadOnly},
    {"invoice_lines", "invoice_lines",
     "invoice_lines t JOIN invoices i ON i.id = t.invoice_id LEFT JOIN procedures_catalog pr ON pr.id = "
     "t.procedure_id WHERE t.deleted_at IS NULL AND i.deleted_at IS NULL",
     "i.created_at, t.sort", kInvoiceLines, SheetMode::ReadOnly},
    {"payments", "payments",
     "payments t LEFT JOIN visits v ON v.id = t.visit_id LEFT JOIN treatment_plans tp ON tp.id = t.plan_id LEFT JOIN "
     "patients p ON p.id = COALESCE(v.patient_id, tp.patient_id) LEFT JOIN payment_methods m ON m.id = t.method_id "
     "LEFT JOIN payments rv ON rv.id = t.reverses_id WHERE t.deleted_at IS NULL",
     "t.received_at, t.created_at", kPayments, SheetMode::ReadOnly},
    {"installments", "installments",
     "installments t JOIN installment_plans ip ON ip.id = t.installment_plan_id JOIN patients p ON p.id = "
     "ip.patient_id WHERE t.deleted_at IS NULL AND ip.deleted_at IS NULL",
     "p.file_number, ip.created_at, t.seq", kInstallments, SheetMode::ReadOnly},
    {"catalog", "procedures_catalog",
     "procedures_catalog t LEFT JOIN procedure_categories pc ON pc.id = t.category_id WHERE t.deleted_at IS NULL",
     "t.sort, t.created_at", kCatalog, SheetMode::Editable},
    {"doctors", "doctors", "doctors t WHERE t.deleted_at IS NULL", "t.sort, t.created_at", kDoctors,
     SheetMode::Editable},
    {"chairs", "chairs", "chairs t WHERE t.deleted_at IS NULL", "t.sort, t.created_at", kChairs, SheetMode::Editable},
}};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }


// A decimal number: sign, digits with an optional point (digits on at least
// one side), optional exponent; or the words inf, infinity, nan in any case.
std::optional<double> decimal_number(std::string_view t) {
  std::string_view body = t;
  // Only one sign is taken off, so "+-5" is left with "-5", finds no digit and is refused.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  const bool negative = !t.empty() && t.front() == '-';
  if (lower == "inf" || lower == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  // Digits on both sides of the point share one count, which lets "5." and ".5" through while "."
  // alone has none and is refused.
  std::size_t digits = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover characters refuse the text. This keeps out forms strtod would take by itself, such as
  // the hexadecimal "0x10", where the scan stops at the x.
  if (i != body.size()) return std::nullopt;
  // The grammar is checked above; the C locale's reader gives the value, an
  // overflow as infinity and an underflow as zero.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminated string, which a view does not promise. The copy leaves out the
  // sign, so it is applied once, on return. The locale is created on the first call and kept, and
  // it makes '.' the decimal point whatever the process locale is.
  const std::string copy(body);
  const double v = strtod_l(copy.c_str(), nullptr, c_locale);
  return negative ? -v : v;
}

// Piastres of an amount in pounds: halves away from zero, saturating, NaN 0.
std::int64_t pounds_to_piastres(double pounds) {
  if (std::isnan(pounds)) return 0;
  // 12.5 pounds give 1250. 0.125 scales to 12.5 and rounds to 13, and -0.125 to -13.
  const double scaled = std::round(pounds * 100.0);
  // The bound is 2^63, which a double holds exactly, while the largest int64 has no exact double.
  // Casting a value outside the range is undefined in C++, so both ends, infinities included, are
  // caught before the cast.
  if (scaled >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

std::string iso_text(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  char buf[48];
  // The widths are minimums: year 5 gives "0005", year -5 gives "-005", but a five-digit year
  // makes the text 11 characters long, which parse_iso_date_text refuses by its size.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

std::string full_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// On a match width is the separator's length in bytes, which the caller must skip whole; without a
// match it is left untouched.
bool is_phone_separator_at(std::string_view t, std::size_t i, std::size_t& width) {
  const char c = t[i];
  if (c == '\n' || c == ',' || c == ';' || c == '|') {
    width = 1;
    return true;
  }
  // The Arabic comma takes two bytes in UTF-8. substr cuts itself short at the end of the text, so
  // a last lone byte compares unequal and is not read past.
  if (t.substr(i, 2) == "\u060C") {
    width = 2;
    return true;
  }
  return false;
}

// Splits the text at separators, normalises each piece and joins the results with ';'. One bad
// number refuses the whole cell, so no partial list is returned. The digits must already be
// western ones, as the caller sees to.
std::expected<std::string, std::string_view> read_phones(std::string_view folded) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  auto take = [&](std::string_view piece) -> bool {
    piece = trim_white_space(piece);
    // Doubled or trailing separators and blank pieces are skipped, not refused.
    if (piece.empty()) return true;
    auto phone = vx::core::normalize_phone(piece);
    if (!phone) return false;
    // Duplicates are found after normalising, so two spellings of one number count once. The set
    // only answers whether a number was seen; kept holds the order of first appearance.
    if (seen.insert(phone->e164).second) kept.push_back(phone->e164);
    return true;
  };
  for (std::size_t i = 0; i < folded.size();) {
    std::size_t width = 0;
    if (is_phone_separator_at(folded, i, width)) {
      if (!take(folded.substr(start, i - start))) return std::unexpected(std::string_view("invalid_phone"));
      i += width;
      start = i;
    } else {
      ++i;
    }
  }
  // The loop takes a piece only on meeting a separator, so the last piece, or the only one, is
  // taken here.
  if (!take(folded.substr(start))) return std::unexpected(std::string_view("invalid_phone"));
  std::string out;
  for (const auto& e : kept) {
    if (!out.empty()) out.push_back(';');
    out += e;
  }
  return out;
}

}  // namespace

std::span<const SheetSpec> export_sheet_catalog() { return kCatalogSheets; }

// Returns null for an unknown key, so callers must test the result. A found pointer refers to the
// static table and is not to be freed.
const SheetSpec* find_sheet_spec(std::string_view key) {
  for (const auto& s : kCatalogSheets)
    if (s.key == key) return &s;
  return nullptr;
}

// Names the layout by its keys in column order, with id in front: chairs gives
// "id,name_ar,name_en,active,sort". Adding, renaming or moving a column changes the text; a new
// width or expression does not.
std::string layout_signature(const SheetSpec& spec) {
  std::string out = "id";
  for (const auto& c : spec.columns) {
    out.push_back(',');
    out += c.key;
  }
  return out;
}

std::string sheet_label_key(const SheetSpec& spec) { return "xl.sheet." + std::string(spec.key); }

std::string column_label_key(const SheetSpec& spec, const SheetColumn& column) {
  return "xl.col." + std::string(spec.key) + "." + std::string(column.key);
}

bool column_is_writable(const SheetColumn& column) {
  // An instant is never writable, even with a write column set, in step with read_typed_cell,
  // which gives empty text for that kind.
  return column.write_column.has_value() && column.kind != SheetColumnKind::Instant;
}

std::string number_text(double value) {
  // Whole values below 1e15 in size print without a fraction, so a cell holding 12.0 gives "12".
  // The finite and size tests come before the cast, which would be undefined for NaN or a value
  // past the 64-bit range.
  if (std::isfinite(value) && std::fabs(value) < 1e15 && std::trunc(value) == value)
    return std::to_string(static_cast<std::int64_t>(value));
  return plain_number_text(value);
}

std::optional<IsoDate> parse_iso_date_text(std::string_view s) {
  // With the length and both dashes fixed, the slices below always hold 4, 2 and 2 characters, so
  // the readers can look at front() and never hand stoll or stoul an empty text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // The signed form matches what iso_text writes for a small negative year: "-005" reads back as
  // -5.
  const auto read_signed = [](std::string_view p) -> std::optional<std::int64_t> {
    // Four digits, or a sign and three digits.
    if (p.front() == '+' || p.front() == '-') {
      for (char c : p.substr(1))
        if (!is_ascii_digit(c)) return std::nullopt;
      const std::int64_t v = std::stoll(std::string(p.substr(1)));
      return p.front() == '-' ? -v : v;
    }
    for (char c : p)
      if (!is_ascii_digit(c)) return std::nullopt;
    return std::stoll(std::string(p));
  };
  const auto read_unsigned = [](std::string_view p) -> std::optional<std::uint32_t> {
    // One plus sign is accepted in front of a single digit, so "+5" reads as 5. A minus sign fails
    // the digit test.
    if (p.front() == '+') p.remove_prefix(1);
    for (char c : p)
      if (!is_ascii_digit(c)) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(p)));
  };
  const auto year = read_signed(s.substr(0, 4));
  const auto month = read_unsigned(s.substr(5, 2));
  const auto day = read_unsigned(s.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12) return std::nullopt;
  const std::int64_t y = *year;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked above, so the index stays within 0 to 11. February has 29 days in 2000
  // and 2024, but 28 in 1900, which divides by 100 and not by 400.
  const std::uint32_t last = *month == 2 && leap ? 29 : kDays[*month - 1];
  if (*day < 1 || *day > last) return std::nullopt;
  return IsoDate{static_cast<std::int32_t>(y), *month, *day};
}

// Gives a cell's plain text whatever its type, so a typed cell and the same value typed as text
// can share one reading. Trimming works on the unguarded text, and cell types not named here, the
// empty cell among them, give empty text.
std::string reimport_cell_text(const vx::xlsx::CellValue& cell) {
  if (const auto* t = std::get_if<vx::xlsx::Text>(&cell))
    return std::string(trim_white_space(vx::xlsx::unguard_cell_text(t->text)));
  if (const auto* n = std::get_if<vx::xlsx::Number>(&cell)) return number_text(n->value);
  if (const auto* b = std::get_if<vx::xlsx::Bool>(&cell)) return b->value ? "1" : "0";
  if (const auto* d = std::get_if<vx::xlsx::Date>(&cell)) return iso_text(d->year, d->month, d->day);
  return {};
}

// Errors are codes held as views of string literals, so they stay valid after the call. The clock
// serves only the Date kind, where it is handed to parse_date_cell.
std::expected<std::string, std::string_view> read_typed_cell(SheetColumnKind kind, const vx::xlsx::CellValue& cell,
                                                             const vx::platform::Clock& clock) {
  const bool empty = std::holds_alternative<vx::xlsx::Empty>(cell);
  const auto* number = std::get_if<vx::xlsx::Number>(&cell);
  switch (kind) {
    case SheetColumnKind::Text:
      return reimport_cell_text(cell);
    case SheetColumnKind::Instant:
      // The cell is ignored, whatever it holds, and no error is raised.
      return std::string();
    case SheetColumnKind::Integer: {
      if (empty) return std::string();
      // A whole number beyond the 64-bit range is no stored integer: it takes
      // the text path below and fails there.
      if (number && std::trunc(number->value) == number->value && std::fabs(number->value) < 9223372036854775808.0)
        return number_text(number->value);
      // A number with a fraction also lands here: 3.5 becomes "3.5", which is no strict integer
      // and is refused. Arabic digits are folded first, and printing the parsed value again
      // normalises the form, so "+007" comes back as "7".
      const std::string t = vx::core::to_western_digits(reimport_cell_text(cell));
      if (t.empty()) return std::string();
      const auto v = strict_integer_text(t);
      if (!v) return std::unexpected(std::string_view("invalid_number"));
      return std::to_string(*v);
    }
    case SheetColumnKind::Date: {
      if (empty) return std::string();
      if (const auto* d = std::get_if<vx::xlsx::Date>(&cell)) {
        std::string iso = iso_text(d->year, d->month, d->day);
        // A date cell is only a year, month and day, so it is checked against the calendar too: 30
        // February is refused here.
        if (!parse_iso_date_text(iso)) return std::unexpected(std::string_view("invalid_date"));
        return iso;
      }
      const std::string t = vx::core::to_western_digits(reimport_cell_text(cell));
      if (t.empty()) return std::string();
      // Typed dates have no fixed order of day and month, so they go through parse_date_cell with
      // DateOrder::Auto, unlike real date cells, which need no guess.
      auto iso = parse_date_cell(t, DateOrder::Auto, clock);
      if (!iso) return std::unexpected(std::string_view("invalid_date"));
      return std::move(*iso);
    }
    case SheetColumnKind::Money: {
      if (empty) return std::string();
      // A numeric cell needs no text reading: 150 becomes "15000". The range is handled by
      // pounds_to_piastres, which saturates instead of failing.
      if (number) return std::to_string(pounds_to_piastres(number->value));
      // Blank is no price; a currency word with no amount ("EGP", "جنيه")
      // is a price not given, refused as the migration refuses it. The only
      // sum a re-import writes is a catalogue price, so an unreadable one is
      // refused as a price.
      const std::string typed = reimport_cell_text(cell);
      if (typed.empty()) return std::string();
      auto grouped = amount_text(typed);
      if (!grouped || grouped->empty()) return std::unexpected(std::string_view("invalid_price"));
      const std::string t = std::move(*grouped);
      // amount_text comes first because decimal_number knows only a bare number and would refuse
      // any character around it. Its sign is kept, so a negative price passes here and is left to
      // catalog_rules to refuse.
      const auto v = decimal_number(t);
      if (!v) return std::unexpected(std::string_view("invalid_price"));
      return std::to_string(pounds_to_piastres(*v));
    }
    case SheetColumnKind::Flag: {
      if (empty) return std::string();
      // Any number but zero means yes, so 2 gives "1" as well.
      if (number) return std::string(number->value != 0 ? "1" : "0");
      if (const auto* b = std::get_if<vx::xlsx::Bool>(&cell)) return std::string(b->value ? "1" : "0");
      // Lowering lets "YES" and "True" match. A text cell that trims to nothing counts as "0",
      // while a truly empty cell has already returned empty text above. Unknown words are refused,
      // not taken as no.
      const std::string t = full_lower(reimport_cell_text(cell));
      if (t.empty() || t == "0" || t == "n" || t == "no" || t == "false" || t == "لا") return std::string("0");
      if (t == "1" || t == "y" || t == "yes" || t == "true" || t == "نعم" || t == "ايوه" || t == "أيوه")
        return std::string("1");
      return std::unexpected(std::string_view("invalid_flag"));
    }
    case SheetColumnKind::Phones: {
      if (empty) return std::string();
      // Digits are folded before the split, as read_phones expects.
      return read_phones(vx::core::to_western_digits(reimport_cell_text(cell)));
    }
  }
  return std::string();
}

}  // namespace vx::dataio
