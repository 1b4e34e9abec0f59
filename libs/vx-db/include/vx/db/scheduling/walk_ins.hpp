#pragma once
// Walk-ins and the waiting queue: the subject check every appointment write
// runs (a patient file, or a walk-in's name and phone), adding a walk-in at the
// end of the queue, linking one to a patient file later, and reordering the
// queue by hand. The writes run on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct WalkInInput {
  std::optional<std::string> patient_id;
  std::optional<std::string> walkin_name;
  std::optional<std::string> walkin_phone;
  std::optional<std::string> procedure_id;
  std::optional<std::string> notes;
  std::optional<std::uint32_t> duration_min;
  std::optional<std::string> reason;
  std::optional<std::string> doctor_id;
};

// (patient_id, walkin_name, walkin_phone) trimmed, the phone in E.164 form;
// "text_not_one_line" (the name), "invalid_phone",
// "patient_or_walkin_required", NotFound, "patient_merged".
DbResult<ColumnValues> check_patient_or_walkin(Connection& conn, const std::optional<std::string>& patient_id,
                                               const std::optional<std::string>& walkin_name,
                                               const std::optional<std::string>& walkin_phone);

// A waiting walk-in at the end of the queue; its id. `default_duration_min`
// stands in for a missing duration; "invalid_duration" outside 5..480.
DbResult<std::string> add_walk_in(WriteTx& tx, const WalkInInput& input, std::uint32_t default_duration_min);

// Gives an appointment without a patient its file (opening the visit when it
// is in the chair); the same patient again writes nothing; "already_linked".
DbResult<void> link_walk_in_to_patient(WriteTx& tx, std::string_view appointment_id, std::string_view patient_id);

// Ranks the appointments from "0000000001" in the order given, writing only
// the ranks that change; NotFound for an id of no live appointment.
DbResult<void> reorder_queue(WriteTx& tx, std::span<const std::string> appointment_ids);

}  // namespace vx::db
