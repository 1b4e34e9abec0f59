// Feeds arbitrary bytes to the reader of the database-key recovery file: it
// must never crash, and what it accepts reads back the same once written out
// as a JSON object again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/db/store/recovery_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = vx::db::parse_recovery_file(text);
  if (!file) return 0;
  const nlohmann::json again = {{"format", file->format}, {"v", file->v}, {"orgId", file->org_id},
                                {"wrappedOdk", file->wrapped_odk}, {"sealedDbKey", file->sealed_db_key}};
  auto reread = vx::db::parse_recovery_file(again.dump());
  if (!reread || reread->format != file->format || reread->v != file->v || reread->org_id != file->org_id ||
      reread->wrapped_odk != file->wrapped_odk || reread->sealed_db_key != file->sealed_db_key) {
    std::abort();
  }
  return 0;
}
