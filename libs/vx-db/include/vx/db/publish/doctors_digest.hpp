#pragma once
// The doctors' day digest as the store gives it: the doctors' page switch (one
// organisation setting every device writes under the same row id), the
// device's record of its last publication (device-local, in app_kv), and the
// digest itself: the active doctors and chairs and the appointments of today
// and the next 13 clinic days, with each patient's first five alert lines.
// Each read locks the reading connection for its own query only; the switch
// write runs on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

inline constexpr std::string_view kDoctorPhoneAccessKey = "doctor_phone_access";
inline constexpr std::string_view kPublishStateKey = "doctors.digest";

// On only when a live row holds exactly "true".
DbResult<bool> read_doctor_phone_access(Db& db);

// Writes "true" or "false" inside the caller's transaction; a soft-deleted
// row fails with not_found.
DbResult<void> set_doctor_phone_access(WriteTx& tx, bool on);

struct PublishState {
  std::int64_t ver = 1;
  std::optional<std::string> last_hash;
  std::optional<std::int64_t> last_published_at;
  friend bool operator==(const PublishState&, const PublishState&) = default;
};

// The stored text read strictly: a missing or non-integer "ver", a wrong type,
// a repeated member or text after the object gives the default; "ver" below 2
// becomes 1.
PublishState publish_state_from_text(std::string_view text);
// {"ver":…,"lastHash":…,"lastPublishedAt":…}, absent values as null.
std::string publish_state_to_text(const PublishState& state);

DbResult<PublishState> load_publish_state(Db& db);
DbResult<void> save_publish_state(Db& db, const PublishState& state);

struct DigestResource {
  std::string id;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> color;  // doctors only
  friend bool operator==(const DigestResource&, const DigestResource&) = default;
};

struct DigestAlert {
  std::string severity;
  std::optional<std::string> text_ar;
  std::optional<std::string> text_en;
  friend bool operator==(const DigestAlert&, const DigestAlert&) = default;
};

struct DigestAppointment {
  std::string id;
  std::string date;
  std::uint32_t start_min = 0;
  std::uint32_t duration_min = 0;
  std::int64_t start_at = 0;
  std::string status;
  std::optional<std::string> patient_ar;
  std::optional<std::string> patient_en;
  std::optional<std::int64_t> file_number;
  std::optional<std::string> phone;
  std::optional<std::string> reason;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::vector<DigestAlert> alerts;
  friend bool operator==(const DigestAppointment&, const DigestAppointment&) = default;
};

struct DoctorsDigest {
  std::uint32_t v = 1;
  std::int64_t generated_at = 0;
  std::string tz;
  std::optional<std::string> clinic_ar;
  std::optional<std::string> clinic_en;
  std::string from;
  std::vector<DigestResource> doctors;
  std::vector<DigestResource> chairs;
  std::vector<DigestAppointment> appointments;
  friend bool operator==(const DoctorsDigest&, const DoctorsDigest&) = default;
};

// The digest at `now_ms`. Fails on the settings, the appointments, the doctors
// or the chairs; an unreadable profile only leaves the clinic names out, an
// unreadable alert list only that patient's alerts.
DbResult<DoctorsDigest> build_doctors_digest(Db& db, std::int64_t now_ms);

}  // namespace vx::db
