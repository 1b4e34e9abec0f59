/*
 * Checks the CBOR form of batch payloads and batch headers in both directions, and how a SyncError
 * turns into a DbError. Exact bytes are compared with the encoder's output, while bodies the
 * encoder would not write are put together with the Cbor builder from small composable parts and
 * handed to the decoder. A case lists either the record it must decode to or no value, which means
 * the decoder must refuse it. Two seeded generators then compare the encoder, the decoder and a
 * second, looser writer on random records. The hand-written parts and the records built in code
 * describe the same sample data, so a change to one has to be made in the other.
 */
#include "vx/sync/wire.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "cbor_bytes.hpp"

namespace vx::sync {
namespace {

using testing::Bytes;
using testing::Cbor;
using testing::from_hex;
using testing::to_hex;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Bytes encoded(const BatchPayload& p) {
  Bytes out;
  encode_batch_payload(p, out);
  return out;
}

// Gets the bytes of a single value by encoding a payload with one row whose header holds one pair,
// then cutting off the 30 bytes before the value and the 18 after it. A Null, for instance, gives
// a body of 53 bytes, of which 5 remain. The two comparisons also pin the order of the payload and
// row keys. They use EXPECT because gtest's ASSERT macros need a function that returns void.
Bytes encoded_value(const SyncValue& v) {
  BatchPayload p;
  p.rows.push_back(RowChange{"t", "i", {{"c", v}}, {}});
  const Bytes body = encoded(p);
  // The value stands after the pair's column name "c" and before "cols".
  const Bytes prefix = from_hex("A3 64 72 6F 77 73 81 A4 63 74 62 6C 61 74 62 69 64 61 69 66 68 65 61 64 65 72 81 82 61 63");
  const Bytes suffix = from_hex("64 63 6F 6C 73 80 63 74 78 73 80 65 62 6C 6F 62 73 80");
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), body.begin()));
  EXPECT_TRUE(std::equal(suffix.rbegin(), suffix.rend(), body.rbegin()));
  return Bytes(body.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               body.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

// A value followed by unread bytes counts as a failure here, so a decoder that stops too early
// shows up as no value and not as a match.
std::optional<SyncValue> decoded_value(const Bytes& bytes) {
  CborReader r(bytes);
  auto v = decode_sync_value(r);
  if (!v || r.remaining() != 0) return std::nullopt;
  return *v;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(SyncWire, WritesTheByteExamplesAndReadsThemBack) {
  struct Case {
    const char* name;
    SyncValue value;
    const char* hex;
  };
  // A negative n is stored as -1 - n under its own major type, so -1 becomes argument 0 (byte 20)
  // and kMin becomes 3B with the argument 7F FF .. FF, the same argument that kMax has under 1B.
  // The sizes differ too: 5 fits in the head byte, while 1000 needs 19 and two more bytes, 03 E8.
  const std::vector<Case> cases = {
      {"Null", SyncValue{}, "64 4E 75 6C 6C"},
      {"Int 5", std::int64_t{5}, "A1 63 49 6E 74 05"},
      {"Int -1", std::int64_t{-1}, "A1 63 49 6E 74 20"},
      {"Int 1000", std::int64_t{1000}, "A1 63 49 6E 74 19 03 E8"},
      {"Text a", std::string("a"), "A1 64 54 65 78 74 61 61"},
      {"Blob 01 02", Bytes{1, 2}, "A1 64 42 6C 6F 62 42 01 02"},
      {"Int max", kMax, "A1 63 49 6E 74 1B 7F FF FF FF FF FF FF FF"},
      {"Int min", kMin, "A1 63 49 6E 74 3B 7F FF FF FF FF FF FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing the expected text through from_hex and to_hex removes its spaces, so both sides have
    // the same format and a mismatch prints as readable hex.
    EXPECT_EQ(to_hex(encoded_value(c.value)), to_hex(from_hex(c.hex)));
    EXPECT_EQ(decoded_value(from_hex(c.hex)), c.value);
  }

  // An empty payload still writes its three keys, each with an empty array (80). They can't be
  // dropped to save room, because the reader refuses a body that lacks blobs.
  const Bytes empty = from_hex("A3 64 72 6F 77 73 80 63 74 78 73 80 65 62 6C 6F 62 73 80");
  EXPECT_EQ(encoded(BatchPayload{}), empty);
  EXPECT_EQ(decode_batch_payload(empty), BatchPayload{});

  // A transaction without a user is written with the key and a null (F6), not with the key left
  // out. The vector is given as b, a but must come out as a: 3, b: 7, since one record may have
  // just one encoding.
  BatchPayload with_tx;
  with_tx.txs.push_back(TxInfo{"d", 1, std::nullopt, {{"b", 7}, {"a", 3}}});
  const Bytes tx_bytes = encoded(with_tx);
  EXPECT_TRUE(contains(tx_bytes, from_hex("64 75 73 65 72 F6")));
  EXPECT_TRUE(contains(tx_bytes, from_hex("62 76 76 A2 61 61 03 61 62 07")));
  EXPECT_EQ(decode_batch_payload(tx_bytes), with_tx);
}

// --- the reading rules, on a body whose parts each case may replace --------

using Part = std::function<void(Cbor&)>;

void text_value(Cbor& c, std::string_view s) { c.map(1).text("Text").text(s); }

// map(5) writes just the count, so exactly five key and value pairs must follow it. The values
// have to agree with the ColChange in standard_payload(), which is what the cases compare against.
void standard_col(Cbor& c) {
  c.map(5).text("col").text("name").text("val");
  text_value(c, "Ann");
  c.field("hlc", "h1").field("dev", "d1").text("seq").integer(2);
}

// The column writer is captured by value because callers pass temporaries such as
// col_with_val(...), and the returned Part runs long after those are gone. The same holds for the
// other functions here that return a Part.
Part row_with(const Part& col) {
  return [col](Cbor& c) {
    c.map(4).field("tbl", "patients").field("id", "p1").text("header").array(1).array(2).text("org_id");
    text_value(c, "o1");
    c.text("cols").array(1);
    col(c);
  };
}

void standard_tx(Cbor& c) {
  c.map(4).field("dev", "d1").text("seq").integer(2).field("user", "u1").text("vv").map(1).text("d1").integer(2);
}

// Wraps one row and one transaction in the three required keys. A case replaces just the part it
// is about, and the rest stays equal to standard_payload(), so a refusal can be put down to the
// replaced part.
Part body_with(const Part& row, const Part& tx = standard_tx) {
  return [row, tx](Cbor& c) {
    c.map(3).text("rows").array(1);
    row(c);
    c.text("txs").array(1);
    tx(c);
    c.text("blobs").array(1).text("b1");
  };
}

// This is the decoded form of body_with(row_with(standard_col)). Cases with a different but
// accepted spelling expect this very record, and cases that change a value start from it through
// with().
BatchPayload standard_payload() {
  BatchPayload p;
  p.rows.push_back(RowChange{"patients", "p1", {{"org_id", std::string("o1")}},
                             {ColChange{"name", std::string("Ann"), "h1", "d1", 2}}});
  p.txs.push_back(TxInfo{"d1", 2, std::string("u1"), {{"d1", 2}}});
  p.blobs = {"b1"};
  return p;
}

BatchPayload with(std::function<void(BatchPayload&)> change) {
  BatchPayload p = standard_payload();
  change(p);
  return p;
}

// Writes depth - 1 arrays of one item around an empty array, so depth 3 gives 81 81 80. The map of
// the body adds one more level, which puts a depth of 255 right on the accepted limit of 256 and a
// depth of 256 one beyond it.
Part nested_arrays(int depth) {
  return [depth](Cbor& c) {
    for (int i = 0; i < depth - 1; ++i) c.array(1);
    c.array(0);
  };
}

// The bytes are copied: a captured initializer_list would keep only a view of
// an array that ends with the call.
Part col_with_seq(std::initializer_list<std::uint8_t> seq_bytes) {
  // Raw bytes allow forms of seq that the builder's integer() is not used for. 1B 80 00 .. is
  // 2^63, one above kMax, and 3B with the same argument is -2^63 - 1, one below kMin; both must be
  // refused and not wrapped. 19 00 02 is a plain 2 in a longer head and is accepted, but the value
  // 2 as a tagged item or as a float is not an integer to this reader.
  return [seq = std::vector<std::uint8_t>(seq_bytes)](Cbor& c) {
    c.map(5).text("col").text("name").text("val");
    text_value(c, "Ann");
    c.field("hlc", "h1").field("dev", "d1").text("seq").raw(seq);
  };
}

Part col_with_val(const Part& val) {
  // val must write exactly one CBOR item, or the keys after it are read out of step. The cases
  // show the shape of a value: Null is a bare text, while Int, Text and Blob are maps of one
  // entry. Swapping the two shapes, as with a bare "Int" or a map keyed "Null", is refused.
  return [val](Cbor& c) {
    c.map(5).text("col").text("name").text("val");
    val(c);
    c.field("hlc", "h1").field("dev", "d1").text("seq").integer(2);
  };
}

BatchPayload with_val(SyncValue v) {
  return with([&](BatchPayload& p) { p.rows[0].cols[0].val = std::move(v); });
}

Part tx_with_user(std::initializer_list<std::uint8_t> user_bytes) {
  // The bytes become the value of user. F6 (null) and F7 (undefined) both read as no user, the
  // same result as leaving the key out, whereas 01 is a number and makes the whole body fail.
  return [user = std::vector<std::uint8_t>(user_bytes)](Cbor& c) {
    c.map(4).field("dev", "d1").text("seq").integer(2).text("user").raw(user);
    c.text("vv").map(1).text("d1").integer(2);
  };
}

// Puts an unknown key in front of the required ones, so the reader must step over its value
// exactly to find rows. Skipping still checks what it passes: text that is not UTF-8 (61 FF),
// indefinite lengths, big-number tags, the simple value F0 and byte-string map keys are refused,
// while other tags, floats and integer map keys go through.
Part body_extra(const Part& extra_value) {
  return [extra_value](Cbor& c) {
    c.map(4).text("note");
    extra_value(c);
    c.text("rows").array(1);
    row_with(standard_col)(c);
    c.text("txs").array(1);
    standard_tx(c);
    c.text("blobs").array(1).text("b1");
  };
}

TEST(SyncWire, ReadsBodiesByTheReadingRules) {
  const auto standard = standard_payload();
  const auto no_user = with([](BatchPayload& p) { p.txs[0].user.reset(); });
  struct Case {
    const char* name;
    Part build;
    std::optional<BatchPayload> expected;  // none: refused
  };
  // A case names a way of writing the body and the result it must have. Most accepted variants
  // expect the unchanged standard record, which shows that the odd spelling left no trace in what
  // was decoded.
  const std::vector<Case> cases = {
      {"as written", body_with(row_with(standard_col)), standard},
      {"keys blobs, rows, txs",
       [](Cbor& c) {
         c.map(3).text("blobs").array(1).text("b1").text("rows").array(1);
         row_with(standard_col)(c);
         c.text("txs").array(1);
         standard_tx(c);
       },
       standard},
      {"tags in front of the top-level map, bytes after it",
       [](Cbor& c) {
         // Two tags stand before the map: D9 D9 F7 is tag 55799, the CBOR self-description mark,
         // and C6 is tag 6. The bytes FF 00 come after the map. The reader passes over the tags
         // and stops at the end of the map, so what follows does not count against the body.
         c.raw({0xD9, 0xD9, 0xF7, 0xC6});
         body_with(row_with(standard_col))(c);
         c.raw({0xFF, 0x00});
       },
       standard},
      {"extra key with a nested map in the body", body_extra([](Cbor& c) { c.map(1).text("k").map(0); }), standard},
      {"extra key in a row",
       body_with([](Cbor& c) {
         // The unknown value holds the half-precision float 1.0 (F9 3C 00) inside an array inside
         // a map. Floats are refused where a known field expects an integer, but a later writer's
         // extra key may carry them.
         c.map(5).field("tbl", "patients").text("note").map(1).text("x").array(2).integer(1).raw({0xF9, 0x3C, 0x00});
         c.field("id", "p1").text("header").array(1).array(2).text("org_id");
         text_value(c, "o1");
         c.text("cols").array(1);
         standard_col(c);
       }),
       standard},
      {"extra key in a column change",
       body_with(row_with([](Cbor& c) {
         c.map(6).text("note").raw({0xC1, 0xFB, 0, 0, 0, 0, 0, 0, 0, 0}).text("col").text("name").text("val");
         text_value(c, "Ann");
         c.field("hlc", "h1").field("dev", "d1").text("seq").integer(2);
       })),
       standard},
      {"extra key in a transaction",
       body_with(row_with(standard_col),
                 [](Cbor& c) {
                   c.map(5).field("dev", "d1").text("seq").integer(2).field("user", "u1");
                   c.text("zz").array(2).raw({0xF4, 0xF5}).text("vv").map(1).text("d1").integer(2);
                 }),
       standard},
      {"extra key holding true, false, null and undefined",
       body_extra([](Cbor& c) { c.array(4).raw({0xF5, 0xF4, 0xF6, 0xF7}); }), standard},
      {"no blobs",
       [](Cbor& c) {
         c.map(2).text("rows").array(1);
         row_with(standard_col)(c);
         c.text("txs").array(1);
         standard_tx(c);
       },
       std::nullopt},
      {"column change without seq",
       body_with(row_with([](Cbor& c) {
         c.map(4).text("col").text("name").text("val");
         text_value(c, "Ann");
         c.field("hlc", "h1").field("dev", "d1");
       })),
       std::nullopt},
      {"transaction without vv",
       body_with(row_with(standard_col), [](Cbor& c) { c.map(3).field("dev", "d1").text("seq").integer(2).field("user", "u1"); }),
       std::nullopt},
      {"transaction without user",
       body_with(row_with(standard_col),
                 [](Cbor& c) { c.map(3).field("dev", "d1").text("seq").integer(2).text("vv").map(1).text("d1").integer(2); }),
       no_user},
      {"user null", body_with(row_with(standard_col), tx_with_user({0xF6})), no_user},
      {"user undefined", body_with(row_with(standard_col), tx_with_user({0xF7})), no_user},
      {"user a number", body_with(row_with(standard_col), tx_with_user({0x01})), std::nullopt},
      {"rows twice with equal values",
       [](Cbor& c) {
         // The two rows entries are equal, and the body is refused all the same: a repeated record
         // key is an error whatever it holds. Version vectors follow another rule, shown by the
         // next case.
         c.map(4).text("rows").array(0).text("rows").array(0).text("txs").array(0).text("blobs").array(0);
       },
       std::nullopt},
      {"a version vector repeating a key keeps the later value",
       body_with(row_with(standard_col),
                 [](Cbor& c) {
                   c.map(4).field("dev", "d1").text("seq").integer(2).field("user", "u1");
                   // The key a appears first with 1 and last with 9, and the result must be 9. The
                   // head says 3 entries although the decoded vector has 2, so the entry count
                   // can't be compared with the size of the vector.
                   c.text("vv").map(3).text("a").integer(1).text("d1").integer(2).text("a").integer(9);
                 }),
       with([](BatchPayload& p) { p.txs[0].vv = {{"a", 9}, {"d1", 2}}; })},
      {"seq 2^63", body_with(row_with(col_with_seq({0x1B, 0x80, 0, 0, 0, 0, 0, 0, 0}))), std::nullopt},
      {"seq -2^63 - 1", body_with(row_with(col_with_seq({0x3B, 0x80, 0, 0, 0, 0, 0, 0, 0}))), std::nullopt},
      {"seq -1", body_with(row_with(col_with_seq({0x20}))), with([](BatchPayload& p) { p.rows[0].cols[0].seq = -1; })},
      {"seq in a longer head than needed", body_with(row_with(col_with_seq({0x19, 0x00, 0x02}))), standard},
      {"seq behind a tag", body_with(row_with(col_with_seq({0xC1, 0x02}))), std::nullopt},
      {"seq as a big-number tag", body_with(row_with(col_with_seq({0xC2, 0x41, 0x02}))), std::nullopt},
      {"seq as a float", body_with(row_with(col_with_seq({0xF9, 0x40, 0x00}))), std::nullopt},
      {"value Real", body_with(row_with(col_with_val([](Cbor& c) { c.text("Real"); }))), std::nullopt},
      {"value Int as a bare name", body_with(row_with(col_with_val([](Cbor& c) { c.text("Int"); }))), std::nullopt},
      {"value null in lower case", body_with(row_with(col_with_val([](Cbor& c) { c.text("null"); }))), std::nullopt},
      {"value Null as a map", body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Null").null(); }))),
       std::nullopt},
      {"value map of two entries",
       body_with(row_with(col_with_val([](Cbor& c) { c.map(2).text("Int").integer(1).text("Text").text("x"); }))),
       std::nullopt},
      {"value Int holding text", body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Int").text("1"); }))),
       std::nullopt},
      {"value Null", body_with(row_with(col_with_val([](Cbor& c) { c.text("Null"); }))), with_val(SyncValue{})},
      {"Blob as an array of byte values",
       body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Blob").array(3).integer(0).integer(7).uint(255); }))),
       with_val(Bytes{0, 7, 255})},
      {"Blob array holding 256",
       body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Blob").array(1).uint(256); }))), std::nullopt},
      {"Blob of 5000 bytes",
       body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Blob").bytes(Bytes(5000, 0xAB)); }))),
       with_val(Bytes(5000, 0xAB))},
      {"header pair of one item",
       body_with([](Cbor& c) {
         // A header entry is an array of exactly two items, the name and the value. With one item
         // the value is missing; the case after this adds a null as a third item, which is refused
         // too and not ignored as an extra map key would be.
         c.map(4).field("tbl", "patients").field("id", "p1").text("header").array(1).array(1).text("org_id");
         c.text("cols").array(1);
         standard_col(c);
       }),
       std::nullopt},
      {"header pair of three items",
       body_with([](Cbor& c) {
         c.map(4).field("tbl", "patients").field("id", "p1").text("header").array(1).array(3).text("org_id");
         text_value(c, "o1");
         c.null().text("cols").array(1);
         standard_col(c);
       }),
       std::nullopt},
      {"text that is not UTF-8",
       body_with(row_with(col_with_val([](Cbor& c) { c.map(1).text("Text").raw({0x62, 0xC3, 0x28}); }))),
       std::nullopt},
      {"an unknown key that is not UTF-8", body_extra([](Cbor& c) { c.raw({0x61, 0xFF}); }), std::nullopt},
      {"an extra value 255 levels deep (256 with the body)", body_extra(nested_arrays(255)), standard},
      {"an extra value 256 levels deep (257 with the body)", body_extra(nested_arrays(256)), std::nullopt},
      {"an indefinite-length array", body_extra([](Cbor& c) { c.raw({0x9F, 0x01, 0xFF}); }), std::nullopt},
      {"an indefinite-length text", body_extra([](Cbor& c) { c.raw({0x7F, 0x61, 0x61, 0xFF}); }), std::nullopt},
      {"a byte-string key in a skipped map", body_extra([](Cbor& c) { c.map(1).raw({0x41, 0x61}).integer(1); }),
       std::nullopt},
      {"an integer key in a skipped map", body_extra([](Cbor& c) { c.map(1).integer(1).integer(2); }), standard},
      {"a big-number tag in a skipped value", body_extra([](Cbor& c) { c.raw({0xC3, 0x41, 0x01}); }), std::nullopt},
      {"another tag in a skipped value", body_extra([](Cbor& c) { c.raw({0xC0, 0x61, 0x61}); }), standard},
      {"an unassigned simple value", body_extra([](Cbor& c) { c.raw({0xF0}); }), std::nullopt},
      {"a record key in a byte string",
       [](Cbor& c) {
         // 44 starts a byte string of four bytes. Its content spells rows, but a record key has to
         // be text, so it doesn't stand in for the required key.
         c.map(3).raw({0x44, 'r', 'o', 'w', 's'}).array(0).text("txs").array(0).text("blobs").array(0);
       },
       std::nullopt},
      {"a key of 4096 bytes, skipped",
       [](Cbor& c) {
         // The limit on a key's length includes 4096 bytes. This unknown key is still skipped and
         // leaves an empty payload, while the next case has one byte more and is refused, even
         // though its value would be ignored as well.
         c.map(4).text(std::string(4096, 'k')).integer(0).text("rows").array(0).text("txs").array(0);
         c.text("blobs").array(0);
       },
       BatchPayload{}},
      {"a key of 4097 bytes",
       [](Cbor& c) {
         c.map(4).text(std::string(4097, 'k')).integer(0).text("rows").array(0).text("txs").array(0);
         c.text("blobs").array(0);
       },
       std::nullopt},
      {"rows holding a text", [](Cbor& c) { c.map(3).field("rows", "x").text("txs").array(0).text("blobs").array(0); },
       std::nullopt},
      {"a top-level array", [](Cbor& c) { c.array(0); }, std::nullopt},
      {"nothing at all", [](Cbor&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cbor bytes;
    c.build(bytes);
    auto decoded = decode_batch_payload(bytes.out());
    // This has to stop the test on a mismatch, because the comparison below dereferences both
    // optionals once decoded holds a value.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.expected);
    }
  }
}

TEST(SyncWire, RefusesAnyBodyCutShort) {
  const Bytes whole = encoded(standard_payload());
  // Tries each proper prefix, from no bytes up to one short of the whole. Extra bytes after the
  // body are tolerated, but missing ones are not, even when the cut falls inside the last blob
  // name.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(decode_batch_payload(std::span(whole).first(n))) << n;
  }
}

// A declared count is believed only as far as the bytes that follow could
// hold it, and never for more than 1 MiB of room. Checked in a child whose
// address space is capped, so that a reservation for the declared count
// would fail there.
TEST(SyncWire, AHugeDeclaredCountReservesLittle) {
  // The first body declares 2^32 rows (9B 00 00 00 01 00 00 00 00) and the second 2^32 - 1 blobs
  // (9A FF FF FF FF), and neither has a byte after the count. Even at one byte an element,
  // reserving that much would need about 4 GiB.
  const std::vector<Bytes> bodies = {
      from_hex("A3 64 72 6F 77 73 9B 00 00 00 01 00 00 00 00"),
      from_hex("A3 64 72 6F 77 73 80 63 74 78 73 80 65 62 6C 6F 62 73 9A FF FF FF FF"),
  };
  // The same shape with many elements present still decodes: only the declaration is doubted.
  Bytes many = from_hex("A3 64 72 6F 77 73 80 63 74 78 73 80 65 62 6C 6F 62 73 9A 00 01 00 00");
  // The head declares 65536 blobs and 60 is an empty text, so the number of bytes left just equals
  // the declared count. A limit on the first reservation must therefore not turn into a limit on
  // how many elements are read.
  for (int i = 0; i < 65536; ++i) many.insert(many.end(), {0x60});
  ASSERT_TRUE(decode_batch_payload(many));
  EXPECT_EQ(decode_batch_payload(many)->blobs.size(), 65536u);

  // The limit is set in a forked child because it would otherwise stay on the test process and
  // affect the tests that run afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    // The first number in statm is the size of the process in pages. The cap is that size plus 64
    // MiB, which leaves room for ordinary work but not for the declared counts.
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    for (const Bytes& body : bodies) {
      // The exit code tells the parent what happened: 1 means a body was accepted, 3 that the
      // limit could not be set, 0 that both bodies were refused. _exit skips the exit handlers and
      // stream flushing that the child inherited, so the parent's output is not written twice.
      if (decode_batch_payload(body)) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only for a child that exited by itself, so this check must come
  // before the one below.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- random records ---------------------------------------------------------

class RecordMaker {
 public:
  explicit RecordMaker(std::uint64_t seed) : rng_(seed) {}

  BatchPayload payload() {
    BatchPayload p;
    for (int i = pick(0, 4); i > 0; --i) p.rows.push_back(row());
    for (int i = pick(0, 3); i > 0; --i) p.txs.push_back(tx());
    for (int i = pick(0, 3); i > 0; --i) p.blobs.push_back(text());
    return p;
  }

 private:
  // Both ends are included, which is why the callers that index an array pass its size minus one.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::int64_t integer() {
    // The list sits on both sides of the points where a CBOR head grows: 23 fits in the first byte
    // and 24 needs another, then the same at 255/256, 65535/65536 and 2^32. Negative numbers cross
    // at -24 and -25, since these are stored as 23 and 24.
    static constexpr std::int64_t kEdges[] = {0, 1, -1, 23, 24, -24, -25, 255, 256, 65535, 65536,
                                              4294967295LL, 4294967296LL, kMax, kMin, kMin + 1};
    if (pick(0, 1) == 0) return kEdges[pick(0, std::size(kEdges) - 1)];
    return static_cast<std::int64_t>(rng_());
  }

  std::string text() {
    // A length in CBOR counts bytes, not letters, which the non-ASCII texts put to the test, and
    // 300 needs a two-byte length. With so few texts, repeated names and empty keys turn up often.
    static const std::string kTexts[] = {"", "a", "patients", "مريض", "Zahnärztin", "😀 x", std::string(300, 'q')};
    return kTexts[pick(0, std::size(kTexts) - 1)];
  }

  SyncValue value() {
    switch (pick(0, 3)) {
      case 0: return SyncValue{};
      case 1: return integer();
      case 2: return text();
      default: {
        // One blob in ten is empty and one in ten has 1048576 bytes, which needs a four-byte
        // length. The others have 1 to 40 bytes and so fall on both sides of the step from 23 to
        // 24.
        const int kind = pick(0, 9);
        // Now and then a blob of a full MiB.
        const std::size_t size = kind == 0 ? 0 : kind == 1 ? (std::size_t{1} << 20) : static_cast<std::size_t>(pick(1, 40));
        Bytes b(size);
        for (auto& byte : b) byte = static_cast<std::uint8_t>(rng_());
        return b;
      }
    }
  }

  VersionVector vv() {
    VersionVector v;
    // A text drawn twice overwrites its earlier entry, so the vector can end up smaller than the
    // number picked.
    for (int i = pick(0, 3); i > 0; --i) v[text()] = integer();
    return v;
  }

  RowChange row() {
    RowChange r{text(), text(), {}, {}};
    for (int i = pick(0, 3); i > 0; --i) r.header.emplace_back(text(), value());
    for (int i = pick(0, 3); i > 0; --i) r.cols.push_back(ColChange{text(), value(), text(), text(), integer()});
    return r;
  }

  TxInfo tx() {
    TxInfo t{text(), integer(), std::nullopt, vv()};
    // The text may be empty, and an empty user is still a user. The round trip must keep it apart
    // from no user at all.
    if (pick(0, 1) == 1) t.user = text();
    return t;
  }

  std::mt19937_64 rng_;
};

// Writes a payload the way another writer might: keys of every record in a
// shuffled order and each version vector entry preceded by a stale copy of
// its key, which the later entry must override.
class LooseWriter {
 public:
  explicit LooseWriter(std::uint64_t seed) : rng_(seed) {}

  void payload(Cbor& c, const BatchPayload& p) {
    fields(c, {[&] {
                 c.text("rows").array(p.rows.size());
                 for (const auto& r : p.rows) row(c, r);
               },
               [&] {
                 c.text("txs").array(p.txs.size());
                 for (const auto& t : p.txs) tx(c, t);
               },
               [&] {
                 c.text("blobs").array(p.blobs.size());
                 for (const auto& b : p.blobs) c.text(b);
               }});
  }

 private:
  // Takes one closure for each map entry, shuffles them and writes the count before running them.
  // Each closure must write exactly one key and its value, or the count is wrong. They hold
  // references to the caller's variables, which is fine because they run before this call returns.
  // The vector is taken by value since the shuffle reorders it.
  void fields(Cbor& c, std::vector<std::function<void()>> writers) {
    std::shuffle(writers.begin(), writers.end(), rng_);
    c.map(writers.size());
    for (auto& w : writers) w();
  }

  void value(Cbor& c, const SyncValue& v) {
    // The cases follow the order of the variant's alternatives: none, integer, text, bytes. A
    // change to that order in SyncValue has to be repeated here.
    switch (v.index()) {
      case 0: c.text("Null"); break;
      case 1: c.map(1).text("Int").integer(std::get<1>(v)); break;
      case 2: c.map(1).text("Text").text(std::get<2>(v)); break;
      default: c.map(1).text("Blob").bytes(std::get<3>(v)); break;
    }
  }

  void row(Cbor& c, const RowChange& r) {
    // Only map keys change places. Header pairs and column changes are arrays, whose order belongs
    // to the record, so they are written as they stand; shuffling them would make the comparison
    // fail.
    fields(c, {[&] { c.field("tbl", r.tbl); }, [&] { c.field("id", r.id); },
               [&] {
                 c.text("header").array(r.header.size());
                 for (const auto& [k, v] : r.header) {
                   c.array(2).text(k);
                   value(c, v);
                 }
               },
               [&] {
                 c.text("cols").array(r.cols.size());
                 for (const auto& col : r.cols) {
                   fields(c, {[&] { c.field("col", col.col); },
                              [&] {
                                c.text("val");
                                value(c, col.val);
                              },
                              [&] { c.field("hlc", col.hlc); }, [&] { c.field("dev", col.dev); },
                              [&] { c.text("seq").integer(col.seq); }});
                 }
               }});
  }

  void tx(Cbor& c, const TxInfo& t) {
    std::vector<std::function<void()>> writers = {
        [&] { c.field("dev", t.dev); }, [&] { c.text("seq").integer(t.seq); },
        [&] {
          // The stale entries are written first and the true ones after them, which is why the
          // count is doubled. seq ^ 1 differs from seq for any value and can't overflow, not even
          // at kMin or kMax. The vector a: 3, b: 7 goes out as a: 2, b: 6, a: 3, b: 7.
          c.text("vv").map(t.vv.size() * 2);
          for (const auto& [device, seq] : t.vv) c.text(device).integer(seq ^ 1);
          for (const auto& [device, seq] : t.vv) c.text(device).integer(seq);
        }};
    // Without a user the key is left out, where encode_batch_payload writes a null. Both forms
    // must decode to the same record.
    if (t.user) writers.push_back([&] { c.field("user", *t.user); });
    fields(c, std::move(writers));
  }

  std::mt19937_64 rng_;
};

TEST(SyncWire, RandomRecordsRoundTripAndEncodeCanonically) {
  RecordMaker maker(20261215);
  LooseWriter loose(7);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    // Each record takes two routes. Its own encoding must decode to an equal record and encode
    // again to the same bytes; then the loose form of it must decode to that record and encode to
    // those bytes too. The second route shows that the order of keys and the stale entries do not
    // survive decoding.
    const BatchPayload record = maker.payload();
    const Bytes canonical = encoded(record);
    auto decoded = decode_batch_payload(canonical);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(*decoded, record);
    EXPECT_EQ(encoded(*decoded), canonical);

    Cbor other;
    loose.payload(other, record);
    auto from_other = decode_batch_payload(other.out());
    ASSERT_TRUE(from_other);
    ASSERT_EQ(*from_other, record);
    EXPECT_EQ(encoded(*from_other), canonical);
  }
}

// --- the batch header ---------------------------------------------------------

BatchHeader sample_header() {
  BatchHeader h;
  h.format = 1;
  h.schema_version = 20;
  h.org_id = "o";
  h.kind = BatchKind::Delta;
  h.sender_device = "s";
  // The keys are given as b, a, while the expected bytes have a first. These values are spelled
  // out again in the hex text of the next test, and header_variant() repeats sender_vv, covers and
  // the kind as literals, so all three places must change together.
  h.sender_vv = {{"b", 2}, {"a", -1}};
  h.covers = {{"a", {0, 57}}};
  h.created_at = 1700000000000;
  h.row_count = 3;
  return h;
}

Bytes header_bytes(const BatchHeader& h) {
  Bytes out;
  encode_header_cbor(h, out);
  return out;
}

TEST(SyncWire, WritesTheHeaderAsNineKeysInOrder) {
  // A9 opens a map of nine entries. Numbers take their shortest form: 20 fits in one byte (14), 57
  // needs two (18 39), and created_at needs the eight-byte form after 1B.
  const std::string expected =
      "A9 "
      "66 66 6F 72 6D 61 74 01 "                                         // format 1
      "6E 73 63 68 65 6D 61 5F 76 65 72 73 69 6F 6E 14 "                 // schema_version 20
      "66 6F 72 67 5F 69 64 61 6F "                                      // org_id "o"
      "64 6B 69 6E 64 65 44 65 6C 74 61 "                                // kind "Delta"
      "6D 73 65 6E 64 65 72 5F 64 65 76 69 63 65 61 73 "                 // sender_device "s"
      "69 73 65 6E 64 65 72 5F 76 76 A2 61 61 20 61 62 02 "              // sender_vv {a: -1, b: 2}
      "66 63 6F 76 65 72 73 A1 61 61 82 00 18 39 "                       // covers {a: [0, 57]}
      "6A 63 72 65 61 74 65 64 5F 61 74 1B 00 00 01 8B CF E5 68 00 "     // created_at
      "69 72 6F 77 5F 63 6F 75 6E 74 03";                                // row_count 3
  EXPECT_EQ(to_hex(header_bytes(sample_header())), to_hex(from_hex(expected)));
  auto back = decode_header_cbor(header_bytes(sample_header()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample_header());
  EXPECT_EQ(back->covers.at("a"), (CoverRange{0, 57}));

  // Empty maps and the largest values of the two unsigned fields must survive the round trip. For
  // format that is 2^32 - 1; the reading test below shows that 2^32 is refused.
  BatchHeader empty = sample_header();
  empty.sender_vv.clear();
  empty.covers.clear();
  empty.row_count = std::numeric_limits<std::uint64_t>::max();
  empty.format = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(decode_header_cbor(header_bytes(empty)), empty);
}

// The nine entries written in another order, with `edit` deciding per key.
using HeaderEdit = std::function<void(Cbor&, std::string_view key, const std::function<void()>& as_written)>;

// edit is called once for each of the nine fields and writes whatever should stand there, key
// included. entries goes into the map head unchecked, so a caller whose edit drops a field must
// pass 8, and one that adds an entry must pass 10.
Bytes header_variant(const HeaderEdit& edit, std::uint64_t entries = 9) {
  const BatchHeader h = sample_header();
  Cbor c;
  c.map(entries);
  const std::vector<std::pair<std::string_view, std::function<void()>>> fields = {
      {"row_count", [&] { c.uint(h.row_count); }},
      {"covers", [&] { c.map(1).text("a").array(2).integer(0).integer(57); }},
      {"kind", [&] { c.text("Delta"); }},
      {"format", [&] { c.uint(h.format); }},
      {"created_at", [&] { c.integer(h.created_at); }},
      {"org_id", [&] { c.text(h.org_id); }},
      {"sender_vv", [&] { c.map(2).text("a").integer(-1).text("b").integer(2); }},
      {"schema_version", [&] { c.integer(h.schema_version); }},
      {"sender_device", [&] { c.text(h.sender_device); }},
  };
  for (const auto& [key, as_written] : fields) edit(c, key, as_written);
  return c.out();
}

// Keeps the key and swaps the value of one field. target is a view that the returned function
// holds on to, so the text behind it must outlive the function; the callers pass string literals.
HeaderEdit replace(std::string_view target, std::function<void(Cbor&)> value) {
  return [target, value](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
    c.text(key);
    if (key == target) {
      value(c);
    } else {
      as_written();
    }
  };
}

TEST(SyncWire, ReadsHeadersByTheReadingRules) {
  const HeaderEdit unchanged = [](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
    c.text(key);
    as_written();
  };
  // The unknown entry goes in before kind, the third field written, so seven known fields still
  // have to be read after it has been skipped.
  auto with_extra = [&](std::function<void(Cbor&)> extra) {
    return header_variant(
        [&](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
          if (key == "kind") {
            c.text("extra");
            extra(c);
          }
          unchanged(c, key, as_written);
        },
        10);
  };
  const BatchHeader h = sample_header();
  auto changed = [&](std::function<void(BatchHeader&)> change) {
    BatchHeader copy = h;
    change(copy);
    return copy;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<BatchHeader> expected;
  };
  const std::vector<Case> cases = {
      {"keys in another order", header_variant(unchanged), h},
      {"an extra text", with_extra([](Cbor& c) { c.text("x"); }), h},
      {"an extra number", with_extra([](Cbor& c) { c.integer(-5); }), h},
      {"an extra map", with_extra([](Cbor& c) { c.map(1).text("k").array(1).map(0); }), h},
      {"an extra array", with_extra([](Cbor& c) { c.array(2).text("k").null(); }), h},
      {"no covers",
       header_variant(
           [&](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
             // Leaving out covers is refused, although a header with an empty covers map decodes
             // well in the test above. Empty and absent are not the same here.
             if (key != "covers") unchanged(c, key, as_written);
           },
           8),
       std::nullopt},
      {"kind twice",
       header_variant(
           [&](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
             unchanged(c, key, as_written);
             if (key == "kind") unchanged(c, key, as_written);
           },
           10),
       std::nullopt},
      {"kind delta", header_variant(replace("kind", [](Cbor& c) { c.text("delta"); })), std::nullopt},
      {"kind as a map", header_variant(replace("kind", [](Cbor& c) { c.map(1).text("Delta").null(); })), std::nullopt},
      {"kind Snapshot", header_variant(replace("kind", [](Cbor& c) { c.text("Snapshot"); })),
       changed([](BatchHeader& x) { x.kind = BatchKind::Snapshot; })},
      {"format 2", header_variant(replace("format", [](Cbor& c) { c.uint(2); })),
       changed([](BatchHeader& x) { x.format = 2; })},
      {"format 2^32", header_variant(replace("format", [](Cbor& c) { c.uint(std::uint64_t{1} << 32); })),
       std::nullopt},
      {"format -1", header_variant(replace("format", [](Cbor& c) { c.integer(-1); })), std::nullopt},
      {"row_count -1", header_variant(replace("row_count", [](Cbor& c) { c.integer(-1); })), std::nullopt},
      {"row_count 2^64 - 1",
       header_variant(replace("row_count", [](Cbor& c) { c.uint(std::numeric_limits<std::uint64_t>::max()); })),
       changed([](BatchHeader& x) { x.row_count = std::numeric_limits<std::uint64_t>::max(); })},
      {"created_at 2^63", header_variant(replace("created_at", [](Cbor& c) { c.uint(std::uint64_t{1} << 63); })),
       std::nullopt},
      {"schema_version as text", header_variant(replace("schema_version", [](Cbor& c) { c.text("20"); })),
       std::nullopt},
      {"org_id as bytes", header_variant(replace("org_id", [](Cbor& c) { c.bytes(Bytes{'o'}); })), std::nullopt},
      {"a repeated key in sender_vv and covers keeps the later value",
       header_variant([&](Cbor& c, std::string_view key, const std::function<void()>& as_written) {
         c.text(key);
         if (key == "sender_vv") {
           // The earlier entries are wrong on purpose, 5 for a here and the range 1 to 2 in covers
           // below. The result equals the sample header only if the last entry for a key wins, as
           // it does in the version vector of a transaction.
           c.map(3).text("a").integer(5).text("b").integer(2).text("a").integer(-1);
         } else if (key == "covers") {
           c.map(2).text("a").array(2).integer(1).integer(2).text("a").array(2).integer(0).integer(57);
         } else {
           as_written();
         }
       }),
       h},
      {"a cover of three numbers",
       header_variant(replace("covers", [](Cbor& c) { c.map(1).text("a").array(3).integer(0).integer(57).integer(1); })),
       std::nullopt},
      {"a cover of one number", header_variant(replace("covers", [](Cbor& c) { c.map(1).text("a").array(1).integer(0); })),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_header_cbor(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.expected);
    }
  }
}

// --- SyncError --------------------------------------------------------------------

TEST(SyncWire, SyncErrorsBecomeValidationErrorsOfTheirCode) {
  struct Case {
    SyncError error;
    std::string code;
  };
  // The details handed to offline, refused and internal ("no route", "403", "row too large") must
  // not show up in the resulting error: its text is the code alone. code() differs in that the
  // caller's string is itself the code.
  const std::vector<Case> cases = {
      {SyncError::update_app(), "sync_update_app"},
      {SyncError::other_org(), "sync_other_org"},
      {SyncError::corrupt(), "sync_corrupt"},
      {SyncError::not_file(), "sync_not_file"},
      {SyncError::clock_ahead(), "sync_clock_ahead"},
      {SyncError::offline("no route"), "sync_offline"},
      {SyncError::refused("403"), "sync_refused"},
      {SyncError::code("relay_full"), "relay_full"},
      {SyncError::io(std::make_error_code(std::errc::io_error)), "sync_io"},
      {SyncError::cancelled(), "sync_cancelled"},
      {SyncError::internal("row too large"), "internal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const vx::db::DbError db = to_db_error(c.error);
    EXPECT_TRUE(db.is(vx::db::DbErrorKind::Validation));
    EXPECT_EQ(db.text(), c.code);
    EXPECT_EQ(vx::db::db_error_display(db), "validation failed: " + c.code);
  }
  // A SyncError that wraps a DbError gives that error back with its kind and text, and does not
  // become a validation error like the others.
  const vx::db::DbError passed = to_db_error(SyncError(vx::db::DbError::forbidden("sync apply aborted")));
  EXPECT_TRUE(passed.is(vx::db::DbErrorKind::Forbidden));
  EXPECT_EQ(passed.text(), "sync apply aborted");
}

}  // namespace
}  // namespace vx::sync
