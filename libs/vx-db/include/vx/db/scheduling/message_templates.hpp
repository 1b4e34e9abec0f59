#pragma once
// The clinic's message templates: listing the live ones and saving one, with
// at most one default per purpose kept by each save. The list locks the
// handle's reading connection; the save runs on the caller's write transaction.

#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class TemplatePurpose : std::uint8_t { Reminder, Custom };

struct MessageTemplate {
  std::string id;
  TemplatePurpose purpose = TemplatePurpose::Reminder;  // anything but "custom" reads as reminder
  std::optional<std::string> name;                      // empty texts read as absent
  std::optional<std::string> body_ar;
  std::optional<std::string> body_en;
  bool is_default = false;
};

struct TemplateInput {
  TemplatePurpose purpose = TemplatePurpose::Reminder;
  std::optional<std::string> name;
  std::optional<std::string> body_ar;
  std::optional<std::string> body_en;
  bool is_default = false;
};

// Live templates, defaults first, each group oldest first.
DbResult<std::vector<MessageTemplate>> list_message_templates(Db& db);

// Creates the template (no id, or an id no row has) or updates it; saved as
// default it clears the mark of the other live defaults of its purpose.
// "body_required" when neither body has text; NotFound for a deleted id.
DbResult<std::string> save_message_template(WriteTx& tx, const std::optional<std::string>& id,
                                            const TemplateInput& input);

}  // namespace vx::db
