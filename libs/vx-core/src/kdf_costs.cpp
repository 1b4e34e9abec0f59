#include "vx/core/kdf_costs.hpp"

namespace vx::core {

// Nothing else may live in this file: a program that links its own costs must
// never need this object for another symbol.
KdfParams secret_hash_costs() { return SECRET_HASH_COSTS; }
KdfParams code_wrap_costs() { return CODE_WRAP_PARAMS; }

}  // namespace vx::core
