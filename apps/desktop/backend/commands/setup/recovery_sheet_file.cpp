/*
 * Builds the recovery sheet as one HTML text and works out the file name to offer for it; nothing
 * here touches the disk. The page is a fixed head, a table and code block filled from the sheet,
 * and fixed notes. A proposed name is cleaned and shortened first, and falls back on one made from
 * the clinic's English name when nothing is left.
 */
#include "commands/setup/recovery_sheet_file.hpp"

#include "vx/db/store/trimmed_text.hpp"

namespace vx::app {

namespace {

constexpr std::string_view kHead =
    "<!doctype html>\n"
    "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillora — Recovery Sheet</title>\n"
    "<style>\n"
    "body{font-family:\"Segoe UI\",Tahoma,Arial,sans-serif;margin:32px;color:#111}\n"
    "h1{font-size:22px;margin:0 0 4px}\n"
    ".code{font:700 26px/1.4 Consolas,\"Courier New\",monospace;letter-spacing:2px;border:2px solid #111;"
    "padding:16px;text-align:center;margin:20px 0;direction:ltr}\n"
    ".cols{display:flex;gap:32px}\n"
    ".cols>div{flex:1}\n"
    ".ar{direction:rtl;text-align:right;font-family:Tahoma,Arial,sans-serif}\n"
    "small{color:#444}\n"
    "td{padding:2px 8px 2px 0}\n"
    "</style></head>\n"
    "<body>\n"
    "<h1>Quillora — Recovery Sheet</h1>\n"
    "<h1 class=\"ar\">ورقة الاسترداد — Quillora</h1>\n";

// Also closes the body and the document, so it has to be appended last.
constexpr std::string_view kNotes =
    "<div class=\"cols\">\n"
    "<div>\n"
    "<p><b>Keep this sheet in a safe place.</b> This recovery code unlocks your clinic's encrypted cloud\n"
    "    data when setting up a new device. Nobody else — including the vendor — can recover it for you.</p>\n"
    "<p>If this code is lost <i>and</i> every clinic laptop is lost, the cloud copy of your data cannot be "
    "decrypted.</p>\n"
    "</div>\n"
    "<div class=\"ar\">\n"
    "<p><b>احتفظ بهذه الورقة في مكان آمن.</b> هذا الرمز يفتح بيانات العيادة المشفّرة على السحابة عند إعداد جهاز "
    "جديد.\n"
    "    لا يستطيع أحد — ولا حتى مزوّد البرنامج — استرجاعه لك.</p>\n"
    "<p>إذا فُقد هذا الرمز <i>وفُقدت</i> جميع أجهزة العيادة، فلن يمكن فك تشفير النسخة السحابية من البيانات.</p>\n"
    "</div>\n"
    "</div>\n"
    "<p><small>Printed / طُبعت: ____________ &nbsp; Signed / التوقيع: ____________</small></p>\n"
    // Opening the saved file brings up the print dialog where the browser has one.
    "<script>if (typeof window.print === \"function\") { setTimeout(function () { try { window.print(); } "
    "catch (e) {} }, 300); }</script>\n"
    "</body></html>\n";

// Compares plain ASCII ranges, so the result does not depend on the locale; accented and Arabic
// letters are not accepted.
bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// Each value from the sheet goes through html_escape before it is joined to the markup, and a
// field added later needs the same. An absent clinic name leaves its place in the table empty.
std::string build_recovery_sheet_html(const vx::db::RecoverySheet& sheet) {
  const std::string name_en = html_escape(sheet.org_name_en.value_or(""));
  const std::string name_ar = html_escape(sheet.org_name_ar.value_or(""));
  std::string html(kHead);
  html += "<table>\n";
  html += "<tr><td>Clinic / العيادة</td><td><b>" + name_en + "</b> &nbsp; <b dir=\"rtl\">" + name_ar +
          "</b></td></tr>\n";
  html += "<tr><td>Organization ID</td><td><code>" + html_escape(sheet.org_id) + "</code></td></tr>\n";
  html += "</table>\n";
  html += "<div class=\"code\">" + html_escape(sheet.recovery_code) + "</div>\n";
  html += kNotes;
  return html;
}

// Keeps ASCII letters and digits and puts a hyphen for any other character. "Dr. É" becomes
// "Dr---": one hyphen each for the dot, the space and the two-byte letter.
std::string recovery_sheet_file_name(const std::optional<std::string>& org_name_en) {
  std::string part;
  if (!org_name_en) {
    part = "Clinic";
  } else {
    // One "-" per character: UTF-8 continuation bytes belong to the character
    // already replaced.
    for (unsigned char c : *org_name_en) {
      if (is_ascii_alnum(c)) {
        part += static_cast<char>(c);
      } else if ((c & 0xC0) != 0x80) {
        part += '-';
      }
    }
  }
  return "Quillora-Recovery-" + part + ".html";
}

std::string proposed_sheet_file_name(std::string_view given, const std::optional<std::string>& org_name_en) {
  // Most file systems hold 255 bytes in a name: room is left for the extension.
  constexpr std::size_t kMaxBytes = 200;
  // Trimming comes first, so a title made only of white space does not count as a name.
  std::string name = file_name_text(vx::db::trim_white_space(given));
  if (name.size() > kMaxBytes) {
    // Steps back from byte 200 while that byte continues a character. If a two-byte character
    // fills bytes 199 and 200, the cut moves to 199 and the whole character goes, leaving valid
    // UTF-8.
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // Tested after cleaning and shortening, so it also catches a given text of which nothing
  // remained.
  if (name.empty()) return recovery_sheet_file_name(org_name_en);
  return with_html_extension(std::filesystem::path(name)).string();
}

// Adds the extension only where there is none: "sheet" becomes "sheet.html", while "sheet.pdf"
// stays as chosen. The save step applies it again to the path picked in the dialog, which does no
// harm to a name that already ends in ".html".
std::filesystem::path with_html_extension(std::filesystem::path chosen) {
  if (chosen.filename().extension().empty()) chosen += ".html";
  return chosen;
}

}  // namespace vx::app
