// Argon2's smallest costs, linked into the test programs of the commands and
// of the store in place of the program's own: most of their tests set up an
// owner with a PIN and a recovery code, and at the program's costs that alone
// takes half a second. What the costs themselves do is tested where the hashes and the
// wraps are, against the program's costs.
#include "vx/core/kdf_costs.hpp"

namespace vx::core {

KdfParams secret_hash_costs() { return {8, 1, 1}; }
KdfParams code_wrap_costs() { return {8, 1, 1}; }

}  // namespace vx::core
