// The clinic's doctors (doctors_list, doctor_save, doctor_delete,
// doctor_for_me), branches (branches_list) and chairs (chairs_list,
// chair_save, chair_delete).

#include <array>

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "commands/shared/optional_json.hpp"
#include "dispatch/value_text.hpp"
#include "vx/db/modules/branches.hpp"
#include "vx/db/modules/chairs.hpp"
#include "vx/db/modules/doctors.hpp"
#include "vx/db/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

using optional_json::or_null;

ordered_json doctor_to_json(const vx::db::Doctor& d) {
  return ordered_json{{"id", d.id},
                      {"nameAr", or_null(d.name_ar)},
                      {"nameEn", or_null(d.name_en)},
                      {"userId", or_null(d.user_id)},
                      {"color", d.color},
                      {"specialty", or_null(d.specialty)},
                      {"phone", or_null(d.phone)},
                      {"active", d.active}};
}

ordered_json branch_to_json(const vx::db::NamedRow& b) {
  return ordered_json{
      {"id", b.id}, {"nameAr", or_null(b.name_ar)}, {"nameEn", or_null(b.name_en)}, {"isDefault", b.flag}};
}

ordered_json chair_to_json(const vx::db::Chair& c) {
  return ordered_json{{"id", c.id},
                      {"nameAr", or_null(c.name_ar)},
                      {"nameEn", or_null(c.name_en)},
                      {"branchId", or_null(c.branch_id)},
                      {"active", c.active}};
}

template <class Row, class Encode>
std::expected<ordered_json, AppError> json_list(vx::db::DbResult<std::vector<Row>> rows, Encode encode) {
  if (!rows) return std::unexpected(AppError(std::move(rows.error())));
  ordered_json out = ordered_json::array();
  for (const Row& row : *rows) out.push_back(encode(row));
  return out;
}

// ---- doctor_save's own decoding, with the reasons the doctor form's caller reads ----

// The found value as the reasons name it.
std::string found_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + shown_value(v);
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + found_value(v) + ", expected " + std::string(expected);
}

using Reason = std::string;

std::optional<Reason> read_text_field(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<Reason> read_color(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<Reason> read_active(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

constexpr std::size_t kDoctorInputFields = 7;

std::expected<vx::db::DoctorInput, Reason> doctor_input_from_args(const json& v) {
  vx::db::DoctorInput in;
  if (v.is_array()) {
    if (v.size() < kDoctorInputFields) {
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected struct DoctorInput with 7 elements");
    }
    if (v.size() > kDoctorInputFields) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    std::optional<Reason> r;
    if (!r) r = read_text_field(v[0], in.name_ar);
    if (!r) r = read_text_field(v[1], in.name_en);
    if (!r) r = read_text_field(v[2], in.user_id);
    if (!r) r = read_color(v[3], in.color);
    if (!r) r = read_text_field(v[4], in.specialty);
    if (!r) r = read_text_field(v[5], in.phone);
    if (!r) r = read_active(v[6], in.active);
    if (r) return std::unexpected(std::move(*r));
    return in;
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct DoctorInput"));
  // The members are visited in the byte order of their names, so the first
  // wrong one named is the same whatever order the caller wrote them in.
  bool has_color = false;
  bool has_active = false;
  for (auto it = v.begin(); it != v.end(); ++it) {  // nlohmann's object keeps its keys sorted
    const std::string& key = it.key();
    std::optional<Reason> r;
    if (key == "active") {
      has_active = true;
      r = read_active(*it, in.active);
    } else if (key == "color") {
      has_color = true;
      r = read_color(*it, in.color);
    } else if (key == "nameAr") {
      r = read_text_field(*it, in.name_ar);
    } else if (key == "nameEn") {
      r = read_text_field(*it, in.name_en);
    } else if (key == "phone") {
      r = read_text_field(*it, in.phone);
    } else if (key == "specialty") {
      r = read_text_field(*it, in.specialty);
    } else if (key == "userId") {
      r = read_text_field(*it, in.user_id);
    }
    if (r) return std::unexpected(std::move(*r));
  }
  if (!has_color) return std::unexpected(std::string("missing field `color`"));
  if (!has_active) return std::unexpected(std::string("missing field `active`"));
  return in;
}

void doctors_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) {
    return json_list(vx::db::list_doctors(gated.db, all), doctor_to_json);
  });
}

void doctor_save(App& app, Invocation& call) {
  std::optional<std::string> id;
  if (auto it = call.args.find("id"); it != call.args.end() && !it->is_null()) {
    if (!it->is_string()) return call.reply.reject_bridge(invalid_args_text(call.command, "id", invalid_type(*it, "a string")));
    id = it->get<std::string>();
  }
  auto it = call.args.find("input");
  if (it == call.args.end()) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "input", missing_key_text(call.command, "input")));
  }
  auto input = doctor_input_from_args(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply), [id = std::move(id), input = std::move(*input)](Gated& gated) {
    return save_doctor_work(gated.db, gated.user.id, id, input);
  });
}

void doctor_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    return delete_live_row(gated.db, gated.user.id, "doctors", id);
  });
}

void doctor_for_me(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto found = vx::db::doctor_for_user(gated.db, gated.user.id);
    if (!found) return std::unexpected(AppError(std::move(found.error())));
    return *found ? ordered_json(**found) : ordered_json(nullptr);
  });
}

void branches_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply),
               [](Gated& gated) { return json_list(vx::db::list_branches(gated.db), branch_to_json); });
}

void chairs_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) {
    return json_list(vx::db::list_chairs(gated.db, all), chair_to_json);
  });
}

// Why `v` is no ChairInput, as the bridge's text names it.
std::string chair_input_refusal(const json& v) {
  if (!v.is_object()) return invalid_type(v, "struct ChairInput");
  for (const char* key : {"nameAr", "nameEn", "branchId"}) {
    if (auto it = v.find(key); it != v.end() && !it->is_null() && !it->is_string()) {
      return "`" + std::string(key) + "`: " + invalid_type(*it, "a string");
    }
  }
  auto active = v.find("active");
  if (active == v.end()) return "missing field `active`";
  return "`active`: " + invalid_type(*active, "a boolean");
}

void chair_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = vx::db::chair_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", chair_input_refusal(*it)));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) { return vx::db::save_chair(tx, id, input); });
                 if (!saved) return std::unexpected(AppError(std::move(saved.error())));
                 return ordered_json(*saved);
               });
}

void chair_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    return delete_live_row(gated.db, gated.user.id, "chairs", id);
  });
}

}  // namespace

std::expected<nlohmann::ordered_json, AppError> save_doctor_work(vx::db::Db& db, const std::string& user_id,
                                                                 const std::optional<std::string>& id,
                                                                 const vx::db::DoctorInput& input) {
  auto saved = vx::db::with_write_tx(db, vx::db::Actor{user_id, vx::db::WriteSource::Ui},
                                     [&](vx::db::WriteTx& tx) { return vx::db::save_doctor(tx, id, input); });
  if (!saved) return std::unexpected(AppError(std::move(saved.error())));
  return ordered_json(*saved);
}

std::vector<CommandEntry> staff_commands() {
  return {{"doctors_list", CommandMode::Async, doctors_list},   {"doctor_save", CommandMode::Async, doctor_save},
          {"doctor_delete", CommandMode::Async, doctor_delete}, {"doctor_for_me", CommandMode::Async, doctor_for_me},
          {"branches_list", CommandMode::Async, branches_list}, {"chairs_list", CommandMode::Async, chairs_list},
          {"chair_save", CommandMode::Async, chair_save},       {"chair_delete", CommandMode::Async, chair_delete}};
}

}  // namespace vx::app
