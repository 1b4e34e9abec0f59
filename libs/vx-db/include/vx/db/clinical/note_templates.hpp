#pragma once
// Note templates: titled Arabic and English texts a doctor starts a clinical
// note from, listed in the clinic's order, and the built-in starter set. The
// list locks the handle's reading connection; saving and loading the starters
// run on the caller's write transaction.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct NoteTemplate {
  std::string id;
  std::string title;                     // NULL reads as empty
  std::optional<std::string> body_ar;    // NULL or empty read as absent, as the others
  std::optional<std::string> body_en;
  std::optional<std::string> procedure_id;
};

struct NoteTemplateInput {
  std::string title{};
  std::optional<std::string> body_ar{};
  std::optional<std::string> body_en{};
  std::optional<std::string> procedure_id{};
};

// Every live template, by sort, then creation.
DbResult<std::vector<NoteTemplate>> list_note_templates(Db& db);

// Updates the template with `id` (keeping its place) or, without one, inserts
// it after every template there ever was; gives the id. "title_required",
// then "body_required"; NotFound for a missing or deleted id.
DbResult<std::string> save_note_template(WriteTx& tx, const std::optional<std::string>& id,
                                         const NoteTemplateInput& input);

// Saves each starter whose exact title no live template has; gives how many.
DbResult<std::size_t> load_starter_note_templates(WriteTx& tx);

}  // namespace vx::db
