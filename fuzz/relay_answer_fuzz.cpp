// Feeds arbitrary JSON to every reader of the relay's answers: none may
// crash, and what each accepts must hold what the answer said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/cloud/relay_answers.hpp"
#include "vx/core/ids.hpp"

// Parses the input once and hands the same JSON value to each reader in turn, then compares what a
// reader accepted with the members of that value. The results of read_batch_meta and read_pruned
// are dropped, so those two are tested for crashes alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;

  if (auto list = vx::cloud::read_pull_list(value)) {
    if (!value.is_object() || !value.contains("batches") || value["batches"].size() != list->batches.size()) {
      std::abort();
    }
  }
  (void)vx::cloud::read_batch_meta(value);
  if (auto snapshot = vx::cloud::read_snapshot_meta(value)) {
    if (value["id"] != snapshot->id) std::abort();
  }
  if (auto claim = vx::cloud::read_issuer_claim(value)) {
    if (!value["holder"].is_string()) std::abort();
  }
  if (auto outcome = vx::cloud::read_push_outcome(value)) {
    const std::string word = value["outcome"];
    if (word != "accepted" && word != "duplicate" && word != "gap" && word != "quarantined") std::abort();
  }
  (void)vx::cloud::read_pruned(value);
  // A refusal is checked too: its text may be only "no org" or "no key".
  if (auto key = vx::cloud::read_org_key(value)) {
    // Encoding the decoded bytes again has to give the answer's own text, so accepting a second
    // spelling of the same bytes fails here.
    const std::string again =
        vx::core::base64_encode_with_alphabet(key->wrapped_odk, vx::core::Base64Alphabet::Standard, true);
    if (value["wrapped_odk"] != again || value["org_id"] != key->org_id) std::abort();
  } else if (key.error().text() != "no org" && key.error().text() != "no key") {
    std::abort();
  }
  return 0;
}
