// Feeds arbitrary JSON answers to the reader of "recovery_gen": it must never
// crash, and a value it reads is the answer's own integer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vx/cloud/escrow_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  const auto gen = vx::cloud::read_recovery_gen(answer);
  if (!gen) return 0;
  if (!answer.is_object() || !answer["recovery_gen"].is_number_integer()) std::abort();
  if (nlohmann::json(*gen) != answer["recovery_gen"]) std::abort();
  return 0;
}
