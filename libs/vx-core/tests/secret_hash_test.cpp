/*
 * Checks hash_secret and verify_secret on Argon2 strings of the form
 * $algorithm$v=..$m=..,t=..,p=..$salt$hash, where salt and hash are base64 without padding. The
 * first tests make fresh hashes and verify them; the later ones feed fixed strings to
 * verify_secret, first those it must accept and then those it must refuse. A string that cannot be
 * used gives plain false, the same answer as a wrong secret. The fixed strings hold real hashes,
 * so changing any character of one changes what its row proves.
 */
#include "vx/core/secret_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vx::core {
namespace {

// Reference strings made with the reference Argon2 command-line tool, e.g.
//   echo -n "correct horse" | argon2 saltsaltsaltsalt -i -v 10 -t 2 -k 64 -p 2 -e
// All hash the secret "correct horse".
constexpr const char* SECRET = "correct horse";

// Pins the exact form and length of a new string. Changing the default costs means changing the
// literal prefix here as well.
TEST(SecretHash, WrittenStringShape) {
  auto h = hash_secret("1234");
  // Stops the test when hashing failed, because the lines below dereference the result.
  ASSERT_TRUE(h);
  EXPECT_EQ(h->size(), SECRET_HASH_CHARS);
  EXPECT_TRUE(h->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *h;
  // The costs are given in the order m, t, p: 19456 KiB of memory, 2 passes, 1 lane.
  EXPECT_EQ(secret_hash_prefix({19456, 2, 1}), SECRET_HASH_PREFIX);
  // One dollar sign stands before each of the five fields: algorithm, version, costs, salt and
  // hash.
  EXPECT_EQ(std::count(h->begin(), h->end(), '$'), 5);
  EXPECT_EQ(h->find('='), h->find("=19"));  // no padding after the prefix
  // The allowed set is the base64 alphabet plus the dollar sign between salt and hash. It has no
  // equals sign, so a padded salt or hash would fail here.
  EXPECT_EQ(h->substr(SECRET_HASH_PREFIX.size()).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/$"),
            std::string::npos);
}

TEST(SecretHash, FreshSaltAndVerification) {
  auto a = hash_secret("Pa55word!");
  auto b = hash_secret("Pa55word!");
  ASSERT_TRUE(a && b);
  // The same secret gives two different strings because each call draws its own salt. Stored
  // strings therefore can't be compared with each other to find equal secrets; verify_secret has
  // to be used.
  EXPECT_NE(*a, *b);
  // Both strings must verify, which shows that the salt is read back from the string itself.
  for (const std::string& h : {*a, *b}) {
    EXPECT_TRUE(verify_secret("Pa55word!", h));
    EXPECT_FALSE(verify_secret("Pa55word?", h));  // one character
    EXPECT_FALSE(verify_secret("pa55word!", h));  // letter case
    EXPECT_FALSE(verify_secret("Pa55word! ", h));  // not trimmed
    EXPECT_FALSE(verify_secret("", h));
  }
}

// An empty secret is hashed like any other and is not treated as missing. A caller that wants to
// forbid it has to check before hashing.
TEST(SecretHash, EmptySecretHashes) {
  auto h = hash_secret("");
  ASSERT_TRUE(h);
  EXPECT_TRUE(verify_secret("", *h));
  EXPECT_FALSE(verify_secret(" ", *h));
}

// Strings written elsewhere must keep verifying: all three variants, versions 16 and 19, other
// costs, and other salt and hash lengths. The rows without some fields fix the defaults, so
// changing a default would lock out secrets stored in the short form.
TEST(SecretHash, VerifiesStringsOfOtherImplementationsAndForms) {
  struct Case {
    const char* name;
    const char* stored;
  };
  // Rows that share a hash show which fields don't matter. The three rows ending in the same
  // AdweBL hash differ only in what they leave out, and the p=4 argon2d hash appears again with
  // its parameters reordered.
  const Case cases[] = {
      {"argon2i v16 p2", "$argon2i$v=16$m=64,t=2,p=2$c2FsdHNhbHRzYWx0c2FsdA$Q/g7ExRzd4OwBixEclcbxr7bcZNyhXm6Zg3utrfmkiU"},
      {"argon2d v16", "$argon2d$v=16$m=32,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$TOavadJMEfs6yImoSETggPJqwEqKMaiZILx+oa2vvmE"},
      {"argon2i v19", "$argon2i$v=19$m=64,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$Z/f5HXchJUreVezozHfqmhnWE1tO5F47olNKb8N1VHE"},
      {"argon2d v19 p4", "$argon2d$v=19$m=32,t=1,p=4$c2FsdHNhbHRzYWx0c2FsdA$XfYwfD9WeDkZaskRu9agcNwPgVVSTjxY5D3n1lLGldU"},
      {"argon2id v16", "$argon2id$v=16$m=16,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$z7RxiGdZTOlDKON2/FvGeaVeOe9hmp7J9OnM16WDnZs"},
      {"8-byte salt", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"48-byte salt",
       "$argon2id$v=19$m=8,t=1,p=1$eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4$"
       "+v+m7Z/HEyo5ES0XFL/tOb1zsYazVmxMf1uYHlk4aEk"},
      {"10-byte hash", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$0sO2ms8MV1nNtA"},
      {"64-byte hash",
       "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
       "AIXinB7Mv3nYNz8c1D/hG+r2rGnZ6CqxOLWR8sriw6WOMxFT1tUT3TtABrepQ5pwbxGrcBdGUIOiS1OWvgcRPw"},
      // Optional fields left out: the version defaults to 19, the costs to 19456, 2, 1.
      {"no version", "$argon2i$m=64,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$Z/f5HXchJUreVezozHfqmhnWE1tO5F47olNKb8N1VHE"},
      {"no version, no parameters", "$argon2id$c2FsdHNhbHRzYWx0c2FsdA$AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is"},
      {"no parameters", "$argon2id$v=19$c2FsdHNhbHRzYWx0c2FsdA$AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is"},
      {"only m", "$argon2id$v=19$m=19456$c2FsdHNhbHRzYWx0c2FsdA$AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is"},
      {"parameters in another order",
       "$argon2d$v=19$p=4,t=1,m=32$c2FsdHNhbHRzYWx0c2FsdA$XfYwfD9WeDkZaskRu9agcNwPgVVSTjxY5D3n1lLGldU"},
      // keyid is carried but not hashed.
      {"keyid", "$argon2i$v=19$m=64,t=2,p=1,keyid=AAECAwQFBgc$c2FsdHNhbHRzYWx0c2FsdA$"
                "Z/f5HXchJUreVezozHfqmhnWE1tO5F47olNKb8N1VHE"},
      // data is Argon2's associated data ("clinic"); reference made with libargon2's argon2_ctx.
      {"data", "$argon2id$v=19$m=16,t=1,p=1,data=Y2xpbmlj$c2FsdHNhbHRzYWx0c2FsdA$"
               "OVE7WnEi0P3DMa6Fv0ZDvY6PtkmQ20x+4Wu4QZnzt3c"},
      {"keyid and data", "$argon2id$v=19$m=16,t=1,p=1,keyid=q80,data=Y2xpbmlj$c2FsdHNhbHRzYWx0c2FsdA$"
                         "OVE7WnEi0P3DMa6Fv0ZDvY6PtkmQ20x+4Wu4QZnzt3c"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(verify_secret(SECRET, c.stored)) << c.name;
    // The near miss differs in the last letter only. Without it, a verify_secret that accepted
    // every readable string would pass this test.
    EXPECT_FALSE(verify_secret("correct horsf", c.stored)) << c.name;
  }
}

// Covers strings that break the format or a limit, and well-formed ones whose hash belongs to
// other settings. Both kinds must give false rather than an error.
TEST(SecretHash, StringsThatCannotBeUsedGiveFalse) {
  struct Case {
    const char* name;
    const char* stored;
  };
  // Most rows are the valid "8-byte salt" string of the test above with one thing changed, so that
  // change alone explains the refusal. Limits are tried just past the edge: t=4294967296 is 2^32,
  // m=8 with p=2 is below the required 16, and a keyid of 12 base64 characters holds 9 bytes where
  // 8 are allowed. A new row should also change one thing at a time.
  const Case cases[] = {
      {"empty", ""},
      {"no leading $", "argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"argon2x", "$argon2x$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"upper-case algorithm", "$Argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"v=18", "$argon2id$v=18$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"v=", "$argon2id$v=$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"wrong version for the hash", "$argon2id$v=16$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"wrong variant for the hash", "$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"unknown parameter", "$argon2id$v=19$m=8,t=1,p=1,x=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"repeated parameter", "$argon2id$v=19$m=8,t=1,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"empty pair", "$argon2id$v=19$m=8,,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"signed number", "$argon2id$v=19$m=+8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"number over 32 bits", "$argon2id$v=19$m=8,t=4294967296,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"m=7", "$argon2id$v=19$m=7,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"t=0", "$argon2id$v=19$m=8,t=0,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"p=0", "$argon2id$v=19$m=8,t=1,p=0$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"m below 8 p", "$argon2id$v=19$m=8,t=1,p=2$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"p over 2^24 - 1", "$argon2id$v=19$m=4294967295,t=1,p=16777216$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"keyid over 8 bytes", "$argon2id$v=19$m=8,t=1,p=1,keyid=AAECAwQFBgcI$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"data over 32 bytes",
       "$argon2id$v=19$m=8,t=1,p=1,data=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA$c2FsdHNhbHQ$"
       "H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"data not base64", "$argon2id$v=19$m=16,t=1,p=1,data=Y2x*bmlj$c2FsdHNhbHRzYWx0c2FsdA$OVE7WnEi0P3DMa6Fv0ZDvY6PtkmQ20x+4Wu4QZnzt3c"},
      {"data left out", "$argon2id$v=19$m=16,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$OVE7WnEi0P3DMa6Fv0ZDvY6PtkmQ20x+4Wu4QZnzt3c"},
      {"salt of 10 characters", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbH$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"salt of 65 characters",
       "$argon2id$v=19$m=8,t=1,p=1$eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4e$"
       "+v+m7Z/HEyo5ES0XFL/tOb1zsYazVmxMf1uYHlk4aEk"},
      {"padded salt", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ=$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"hash of 9 bytes", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$0sO2ms8MV1nN"},
      {"hash over 64 bytes",
       "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
       "AIXinB7Mv3nYNz8c1D/hG+r2rGnZ6CqxOLWR8sriw6WOMxFT1tUT3TtABrepQ5pwbxGrcBdGUIOiS1OWvgcRPwAA"},
      {"truncated hash", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72"},
      {"no hash", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ"},
      {"empty hash", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$"},
      {"something after the hash", "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M$"},
      {"version twice", "$argon2id$v=19$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$H9YweMwoZaKj+u6urw6adAxV6iLhNwQ/DYbynE6J72M"},
      {"only the algorithm", "$argon2id"},
      {"just $", "$"},
  };
  for (const Case& c : cases) EXPECT_FALSE(verify_secret(SECRET, c.stored)) << c.name;
}

// Stored strings can come from another device; one asking for more than 1 GiB
// is refused at once rather than allocating it. The first string is a genuine
// hash of SECRET with m = 1 GiB + 1 KiB: it would verify had Argon2 been run.
TEST(SecretHash, RefusesMemoryAboveOneGibibyteWithoutHashing) {
  // m counts KiB, and 1 GiB is 1048576 KiB, so 1048577 is the first value over the limit.
  EXPECT_FALSE(verify_secret(SECRET,
                             "$argon2id$v=19$m=1048577,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                             "fZ5lFZMhqg0FV+2qwWMmlfXMfs8dEKon+5w/t7srAv0"));
  // 4294967295 is the largest 32-bit number, so it passes as a number and is refused for its size.
  // Its hash is the one for m=19456, borrowed from the rows above.
  EXPECT_FALSE(verify_secret(SECRET,
                             "$argon2id$v=19$m=4294967295,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
                             "AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is"));
}

}  // namespace
}  // namespace vx::core
