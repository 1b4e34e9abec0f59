// Feeds arbitrary JSON answers to the reader of the escrow status: it must
// never crash, and what it reads agrees with the answer's own members.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vx/cloud/escrow_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  const auto status = vx::cloud::read_escrow_status(answer);
  const bool is_object = answer.is_object();
  if (status.present && !(is_object && answer.contains("present") && answer["present"] == true)) std::abort();
  if (status.releases != 0 && !(is_object && answer["releases"].is_number_integer())) std::abort();
  if (status.set_at && !(is_object && answer["set_at"].is_number_integer())) std::abort();
  return 0;
}
