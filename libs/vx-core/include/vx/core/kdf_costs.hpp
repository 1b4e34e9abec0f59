#pragma once
// The Argon2 costs new PIN and password hashes and new recovery-code wraps are
// written with: those of SECRET_HASH_PREFIX and CODE_WRAP_PARAMS. They are
// defined alone in their own source file, so that the test programs of the
// commands and of the store can link cheaper ones in their place
// (tests/support/cheap_kdf_costs.cpp) instead of spending half a second of
// Argon2 on each test's owner. The program, and the tests of the hashes and
// wraps themselves, link these.

#include "vx/core/key_wrap.hpp"

namespace vx::core {

// The costs in SECRET_HASH_PREFIX.
inline constexpr KdfParams SECRET_HASH_COSTS{19456, 2, 1};

KdfParams secret_hash_costs();
KdfParams code_wrap_costs();

}  // namespace vx::core
