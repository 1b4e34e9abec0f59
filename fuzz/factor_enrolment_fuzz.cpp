// Feeds arbitrary JSON answers to the reader of a factor enrolment: it must
// never crash, fails only without a text id, and keeps that id as sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vx/cloud/factor_enrolment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  const bool has_id = answer.is_object() && answer.contains("id") && answer["id"].is_string();
  auto enrolment = vx::cloud::read_factor_enrolment(answer);
  if (!enrolment) {
    if (has_id || enrolment.error().message != "no factor id") std::abort();
    return 0;
  }
  if (!has_id || enrolment->id != answer["id"].get<std::string>()) std::abort();
  return 0;
}
