// First-run setup (setup_create_org), and the table of the whole group:
// setup, the recovery sheet, bootstrap, interface language, owner reset,
// vault recovery and onboarding.

#include <nlohmann/json.hpp>

#include "vx/db/clinic/devices.hpp"
#include "commands/shared/request_checks.hpp"
#include "commands/shared/user_json.hpp"
#include "commands/groups.hpp"
#include "commands/setup/setup_group.hpp"
#include "commands/setup/setup_input.hpp"
#include "commands/setup/ui_language.hpp"
#include "state/key_recovery_file.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/kdf_costs.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/clinic/organization.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/platform/random.hpp"

namespace vx::app {

namespace {

// The range of the first patient file number.
constexpr std::int64_t kFileNumberMin = 1;
// Both ends are accepted: 1 and 999,999,999 pass, while 0 and 1,000,000,000 are refused. The
// decoder lets any signed 64-bit number through, so this range is enforced only in create_org.
constexpr std::int64_t kFileNumberMax = 999'999'999;
constexpr std::size_t kOrgKeyBytes = 32;

AppError validation(std::string_view code) { return AppError(vx::db::DbError::validation(code)); }

// Wipes the recovery code's text when the command is done with it.
struct WipedText {
  std::string text;
  ~WipedText() { vx::core::secure_zero(text.data(), text.size()); }
};

// Runs in a fixed order: the refusals that depend on input or on an existing organization come
// first, then the key material is made in memory, then the organization is written, and last the
// new owner is signed in. A rejected name, setting or credential therefore returns before this
// command has written anything.
std::expected<nlohmann::ordered_json, AppError> create_org(AppState& state, SetupInput input) {
  auto opened = db_or_unavailable(state);
  if (!opened) return std::unexpected(std::move(opened.error()));
  vx::db::Db& db = **opened;
  // An organization id in the database means setup has already run here, so a second call is
  // refused rather than creating another organization.
  if (vx::db::db_org_id(db)) {
    return std::unexpected(AppError(vx::db::DbError::forbidden("this device already belongs to an organization")));
  }
  auto names = vx::db::one_line_pair(input.org_name_ar, input.org_name_en, "orgName");
  VX_APP_CHECK(names);
  // Decoding treats both names as optional, so the demand for a name is made here.
  if (names->blank()) return std::unexpected(validation("org_name_required"));

  // Starts from the defaults so that settings the wizard does not ask for keep a value; the result
  // is then validated as a whole.
  vx::db::OrgSettings settings = vx::db::org_settings_default();
  settings.timezone = input.timezone;
  settings.weekend_days = input.weekend_days;
  settings.week_start = input.week_start;
  settings.tooth_numbering = input.tooth_numbering;
  settings.default_language = input.language;
  VX_APP_TRY(vx::db::validate_org_settings(settings));

  if (input.file_number_start < kFileNumberMin || input.file_number_start > kFileNumberMax) {
    return std::unexpected(validation("invalid_file_number_start"));
  }
  auto named = vx::db::validate_device_name(input.device_name);
  VX_APP_CHECK(named);
  const std::string device_name = std::move(*named);
  auto owner = vx::db::validate_new_credentials(std::move(input.owner));
  VX_APP_CHECK(owner);

  auto code = vx::core::new_recovery_code();
  if (!code) return std::unexpected(AppError(vx::db::DbError(code.error())));
  // From here on, each return, early or final, runs the destructor that zeroes this string.
  WipedText recovery_code{std::move(*code)};
  auto odk = vx::platform::random_bytes(kOrgKeyBytes);
  if (!odk) return std::unexpected(AppError::internal("random number generator failed"));
  // The span has a fixed length of 32, so the random buffer must hold exactly kOrgKeyBytes.
  // Wrapping has to come before the key is moved into `org` below.
  auto wrapped = vx::core::wrap_key_with_code(std::span<const std::uint8_t, kOrgKeyBytes>(odk->data(), kOrgKeyBytes),
                                              recovery_code.text, vx::core::code_wrap_costs());
  if (!wrapped) return std::unexpected(AppError(vx::db::DbError(wrapped.error())));
  // Both ids are made before the write because the owner is also the actor recorded for the
  // creation, and the organization id is needed a second time as the namespace.
  const std::string org_id = vx::core::new_uuid7_text();
  const std::string owner_id = vx::core::new_uuid7_text();

  {
    vx::db::NewOrganization org;
    org.org_id = org_id;
    org.profile.name_ar = std::move(names->ar);
    org.profile.name_en = std::move(names->en);
    org.device_id = db.device_id();
    org.device_name = device_name;
    org.app_version = state.app_version;
    // Dereferenced without a check because the text was produced by new_uuid7_text just above.
    org.org_namespace = *vx::core::parse_uuid(org_id);
    org.file_number_start = input.file_number_start;
    org.owner_id = owner_id;
    org.owner = std::move(*owner);
    org.settings = settings;
    org.odk = std::move(*odk);
    org.wrapped_odk = std::move(*wrapped);
    org.recovery_code = recovery_code.text;
    auto created = vx::db::create_organization(db, vx::db::Actor{owner_id, vx::db::WriteSource::System}, org);
    // The key (a SecretBytes) is wiped as `org` goes; the code's copy is wiped here.
    vx::core::secure_zero(org.recovery_code.data(), org.recovery_code.size());
    // Checked only after the wipe, so a failed creation also leaves with the copy in `org` zeroed.
    VX_APP_CHECK(created);
  }

  VX_APP_TRY(refresh_key_recovery_file(state));
  // A separate write transaction, with the owner as actor and Ui as source, whereas the creation
  // was recorded as System.
  auto seeded = vx::db::with_write_tx(db, vx::db::Actor{owner_id, vx::db::WriteSource::Ui},
                                      [](vx::db::WriteTx& tx) { return vx::db::seed_medical_questions(tx); });
  VX_APP_CHECK(seeded);
  VX_APP_TRY(set_ui_language_kv(db, input.language));
  auto user = vx::db::user_get(db, owner_id);
  VX_APP_CHECK(user);
  auto stored_settings = vx::db::load_org_settings(db);
  VX_APP_CHECK(stored_settings);

  // Minutes become seconds, so 10 minutes gives 600. The value is widened to 64 bits before the
  // multiplication.
  set_session_auto_lock(state, std::chrono::seconds(std::int64_t{stored_settings->auto_lock_minutes} * 60));
  start_session(state, std::move(*user), state.clocks.monotonic());
  auto info = session_status(state);
  if (!info) return std::unexpected(AppError::not_authenticated());
  return session_info_to_json(*info);
}

// Decodes the argument before handing over, so a malformed request is rejected without reaching
// the database; only create_org runs through answer_from_blocking.
void setup_create_org(App& app, Invocation& call) {
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  // A member written twice is refused; the parsed arguments only keep its last copy.
  const bool repeats = repeats_a_key(call);
  auto input = repeats ? std::nullopt : setup_input_from_json(*it);
  if (!input) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "input", "not a valid setup input"));
  }
  // The reply is moved away here, so nothing after this call may answer through `call`.
  answer_from_blocking(app, std::move(call.reply),
                       [&app, input = std::move(*input)]() mutable -> std::expected<nlohmann::ordered_json, AppError> {
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         return create_org(**state, std::move(input));
                       });
}

}  // namespace

std::vector<CommandEntry> first_run_commands() {
  return {{"setup_create_org", CommandMode::Async, setup_create_org}};
}

// Joins the tables in the order listed. The parts share one function type, which lets the braced
// list be looped over; a new part must be added to this list for its commands to appear in the
// group.
std::vector<CommandEntry> setup_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {first_run_commands, recovery_sheet_commands, bootstrap_commands, ui_language_commands,
                    owner_reset_commands, vault_commands, onboarding_commands}) {
    auto entries = part();
    table.insert(table.end(), entries.begin(), entries.end());
  }
  return table;
}

}  // namespace vx::app
