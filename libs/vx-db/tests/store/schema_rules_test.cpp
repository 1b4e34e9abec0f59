// The hand-written triggers of the schema on a fully migrated database: every
// refusal with its message, the writes the same rules let through, and the
// upkeep of the patient search indexes. Writes go through a write context as
// the write transaction fills it, so the generated triggers accept them.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vx/db/store/migrations.hpp"
#include "vx/db/store/sql_functions.hpp"

namespace vx::db {
namespace {

// The default time of a write context, so the seeded notes are written at this moment. The cases
// about the 24-hour lock on notes add their offsets to it, which makes the edge exact whatever the
// real clock says.
constexpr std::int64_t kT0 = 1'700'000'000'000;
// 24 * 60 * 60 * 1000 milliseconds. An edit at kT0 + kDayMs is expected to be refused and one at
// kT0 + kDayMs - 1 to pass, so the lock begins with this very millisecond.
constexpr std::int64_t kDayMs = 86'400'000;

// Who writes, from where and when. Store::write puts these values both in the _write_ctx row and
// in the row's own stamps, so the two agree. The defaults describe a signed-in user writing
// locally from the interface; a case copies a context and changes just the fields its rule looks
// at.
struct Ctx {
  std::string device = "dev-A";
  std::optional<std::string> user = "user-1";
  std::string source = "ui";
  std::int64_t now = kT0;
  bool remote = false;
};

// Changes the device alone: user, source and time keep their defaults. A refusal for on("dev-B")
// where on("dev-A") passes is therefore due to the device, not to a different user.
Ctx on(std::string device) {
  Ctx c;
  c.device = std::move(device);
  return c;
}

// A missing value becomes the bare keyword NULL rather than the text 'NULL'. The text is put
// between quotes as it stands, so the values passed here must hold no single quote.
std::string lit(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "NULL"; }

// One in-memory database, migrated when the object is made and gone with it, so two Store objects
// share no rows. Its helpers run a write as one transaction and hand a refusal back as a value,
// which lets a test look at the error instead of stopping there.
class Store {
 public:
  Store() {
    auto conn = Connection::open_memory();
    EXPECT_TRUE(conn.has_value());
    conn_ = std::move(*conn);
    // SQLite keeps application-defined functions per connection, not in the database, so a new
    // connection has to register them before any SQL that calls them runs.
    EXPECT_TRUE(register_sql_functions(conn_).has_value());
    auto r = run_migrations(conn_);
    EXPECT_TRUE(r.has_value()) << (r ? "" : db_error_display(r.error()));
  }

  Connection& conn() { return conn_; }

  // Runs `stmt` in a write transaction with `ctx` as its write context; the
  // statement may use {STAMP_INSERT} and {STAMP_UPDATE} for the stamps.
  DbResult<void> write(const Ctx& ctx, const std::string& stmt) {
    // Counts up before the write is tried, so a refused write uses up a number too and no two
    // writes of a Store share one. The number serves as origin_seq and, padded, as the hlc.
    ++seq_;
    char hlc[40];
    // The zeros make text order agree with write order: unpadded, "10" would sort before "9". The
    // 32 digits and the closing null fit in the 40 bytes.
    std::snprintf(hlc, sizeof hlc, "%032d", seq_);
    // Has to be set before expand() runs below, since the stamps read it. Otherwise the row would
    // carry the hlc of the previous write while the context carries this one.
    current_hlc_ = hlc;
    // One script holds the whole transaction: the context row goes in first so that triggers fired
    // by the statement can read it, and is deleted before the commit. The table is thus empty
    // again for the next write, which inserts the same singleton value 1.
    std::string sql = "BEGIN;\n"
                      "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, "
                      "applying_remote, source) VALUES (1, 'org-1', " +
                      lit(ctx.user) + ", '" + ctx.device + "', '" + current_hlc_ + "', " + std::to_string(ctx.now) +
                      ", " + std::to_string(seq_) + ", " + (ctx.remote ? "1" : "0") + ", '" + ctx.source + "');\n" +
                      expand(ctx, stmt) + ";\nDELETE FROM _write_ctx;\nCOMMIT;";
    auto r = conn_.exec(sql);
    // The rollback ends the failed transaction and takes the context row with it; SQLite does not
    // nest transactions, so one left open would make the next BEGIN fail. Its own result is
    // dropped, because the error to report is the first one, still held in r.
    if (!r) {
      (void)conn_.exec("ROLLBACK");
      return std::unexpected(db_error_from_sqlite(r.error()));
    }
    return {};
  }

  // An insert of one row with the write context's stamps.
  DbResult<void> insert(const Ctx& ctx, const std::string& table, const std::string& id, const std::string& cols,
                        const std::string& values) {
    // {STAMP_INSERT} fills the eight columns from created_at to deleted_at, so that part of the
    // list must keep the order expand() writes. `cols` and `values` are pasted as SQL: they must
    // not be empty, and texts bring their own quotes, as in "41, 'Ahmed Ali'".
    return write(ctx, "INSERT INTO " + table +
                          " (id, org_id, created_at, created_by_user, created_by_device, updated_at, "
                          "updated_by_user, updated_by_device, hlc, deleted_at, " +
                          cols + ") VALUES ('" + id + "', 'org-1', {STAMP_INSERT}, " + values + ")");
  }

  // An update of one row that sets `assignments` and the update stamps.
  DbResult<void> update(const Ctx& ctx, const std::string& table, const std::string& id,
                        const std::string& assignments) {
    // The assignments and the stamps go into one statement, so a trigger sees them as a single
    // change of the row. An id that matches no row is still a success in SQL, so a case that
    // expects a write to pass must name a row that exists.
    return write(ctx, "UPDATE " + table + " SET " + assignments + ", {STAMP_UPDATE} WHERE id = '" + id + "'");
  }

  // For writes that a test merely builds on. A fatal assertion returns from the function it stands
  // in, here must() itself, so after a failure the calling test carries on with the failure
  // recorded.
  void must(const DbResult<void>& r) {
    ASSERT_TRUE(r.has_value()) << db_error_display(r.error());
  }

  // Collects the first column of the result, in the order of the query. If the statement cannot be
  // prepared or a step fails, the failure is recorded and the rows read so far are returned.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st.has_value()) << sql;
    if (!st) return out;
    while (true) {
      auto row = st->step();
      EXPECT_TRUE(row.has_value()) << sql;
      // Two endings share this line: a step that failed, and a step that succeeded but found no
      // further row.
      if (!row || !*row) break;
      out.push_back(st->column_is_null(0) ? "<null>" : st->column_text(0));
    }
    return out;
  }
  std::string text(const std::string& sql) {
    auto all = texts(sql);
    return all.empty() ? "<none>" : all[0];
  }

 private:
  std::string expand(const Ctx& ctx, std::string stmt) {
    const std::string now = std::to_string(ctx.now);
    // Eight values in the column order of insert(): time, user and device of the creation, the
    // same three for the update, the hlc, and NULL for deleted_at. A new row thus starts live,
    // with equal creation and update stamps.
    const std::string ins = now + ", " + lit(ctx.user) + ", '" + ctx.device + "', " + now + ", " + lit(ctx.user) +
                            ", '" + ctx.device + "', '" + current_hlc_ + "', NULL";
    // Leaves out the creation columns, which keep telling who wrote the row first, and deleted_at,
    // which a case can then set itself without naming a column twice.
    const std::string upd = "updated_at = " + now + ", updated_by_user = " + lit(ctx.user) +
                            ", updated_by_device = '" + ctx.device + "', hlc = '" + current_hlc_ + "'";
    for (auto [token, text] : {std::pair<std::string, std::string>{"{STAMP_INSERT}", ins}, {"{STAMP_UPDATE}", upd}}) {
      // The search starts over from the front after a replacement. That ends because the inserted
      // text does not contain the token again.
      for (std::size_t p; (p = stmt.find(token)) != std::string::npos;) stmt.replace(p, token.size(), text);
    }
    return stmt;
  }

  Connection conn_;
  int seq_ = 0;
  std::string current_hlc_;
};

// The rows every rule case starts from: dev-A is the file-number issuer at
// 41 and owns an invoice series at 7; user-1 wrote a note at kT0.
void seed(Store& s) {
  const Ctx a = on("dev-A");
  // The context of a change received from another device: applying_remote is set and the source is
  // sync. Both fields are needed, since on() alone still gives a local write by dev-B.
  Ctx remote = on("dev-B");
  remote.remote = true;
  remote.source = "sync";
  // Has to come before pat-1: a numbered patient from the interface is refused unless a live row
  // names the writing device as issuer. The counter of 41 matches the number pat-1 gets.
  s.must(s.insert(a, "file_number_state", "fns", "issuer_device_id, last_issued, epoch", "'dev-A', 41, 1"));
  s.must(s.insert(a, "number_series", "ns-A", "series, device_id, prefix, last_issued", "'invoice', 'dev-A', 'A', 7"));
  s.must(s.insert(a, "patients", "pat-1", "file_number, name_en", "41, 'Ahmed Ali'"));
  // The author and the time are not among the columns given; they come from the stamps, so the
  // note belongs to user-1 at kT0.
  s.must(s.insert(a, "clinical_notes", "note-1", "patient_id, body", "'pat-1', 'Caries on 16'"));
  Ctx anonymous = a;
  // Without a user the stamps write NULL as the note's author, which gives the cases a note that
  // belongs to nobody.
  anonymous.user = std::nullopt;
  s.must(s.insert(anonymous, "clinical_notes", "note-anon", "patient_id, body", "'pat-1', 'Imported note'"));
  s.must(s.insert(a, "invoices", "inv-draft", "patient_id, status, total_pt", "'pat-1', 'draft', 1000"));
  s.must(s.insert(a, "invoices", "inv-issued", "patient_id, status, invoice_number, issued_at, total_pt",
                  "'pat-1', 'issued', 'A-7', 5, 2000"));
  s.must(s.insert(a, "invoices", "inv-void", "patient_id, status, invoice_number, voided_at, void_reason",
                  "'pat-1', 'void', 'A-6', 9, 'typo'"));
  s.must(s.insert(a, "invoice_lines", "line-d", "invoice_id, qty", "'inv-draft', 1"));
  // A line of the issued invoice, as another device wrote it while a draft.
  s.must(s.insert(remote, "invoice_lines", "line-i", "invoice_id, qty", "'inv-issued', 1"));
}

// The write is kept as a function of the store, so building the table runs nothing; the loop calls
// it later. The message is the full text with its "vx: " prefix.
struct RefusalCase {
  const char* what;
  std::function<DbResult<void>(Store&)> write;
  const char* message;
};

TEST(HandWrittenRules, EveryRefusalCarriesItsMessage) {
  const Ctx a = on("dev-A");
  const Ctx b = on("dev-B");
  // Takes the context by value and returns the changed copy, so the shared `a` and `b` stay as
  // they are for the other cases.
  auto at = [](Ctx c, std::int64_t now) {
    c.now = now;
    return c;
  };
  auto as_user = [](Ctx c, std::optional<std::string> user) {
    c.user = std::move(user);
    return c;
  };
  const RefusalCase cases[] = {
      {"file number lowered by the issuer",
       [&](Store& s) { return s.update(a, "file_number_state", "fns", "last_issued = 40"); },
       "vx: file numbers never go backwards"},
      {"file number raised by another device",
       [&](Store& s) { return s.update(b, "file_number_state", "fns", "last_issued = 42"); },
       "vx: only the issuer device may issue file numbers"},
      {"file number raised by a device naming itself issuer without a new epoch",
       [&](Store& s) {
         // This write breaks two rules at once: dev-B is not the issuer so far, and the epoch
         // stays at 1. The expected message is the one about issuing numbers; the same change of
         // issuer without a raised number gets the message about the role.
         return s.update(b, "file_number_state", "fns", "last_issued = 42, issuer_device_id = 'dev-B'");
       },
       "vx: only the issuer device may issue file numbers"},
      {"issuer set to another device",
       [&](Store& s) { return s.update(b, "file_number_state", "fns", "issuer_device_id = 'dev-C', epoch = 2"); },
       "vx: a device can only make itself the issuer, with a new epoch"},
      {"issuer taken with the epoch raised by two",
       [&](Store& s) { return s.update(b, "file_number_state", "fns", "issuer_device_id = 'dev-B', epoch = 3"); },
       "vx: a device can only make itself the issuer, with a new epoch"},
      {"issuer taken without a new epoch",
       [&](Store& s) { return s.update(b, "file_number_state", "fns", "issuer_device_id = 'dev-B'"); },
       "vx: a device can only make itself the issuer, with a new epoch"},
      {"numbered patient inserted on another device",
       [&](Store& s) { return s.insert(b, "patients", "pat-2", "file_number", "42"); },
       "vx: only the issuer device may number a new patient"},
      {"file number changed from the interface",
       [&](Store& s) { return s.update(a, "patients", "pat-1", "file_number = 43"); },
       "vx: a file number cannot be changed"},
      {"file number cleared from the interface",
       [&](Store& s) { return s.update(a, "patients", "pat-1", "file_number = NULL"); },
       "vx: a file number cannot be changed"},
      {"note edited by its author exactly 24 hours later",
       [&](Store& s) { return s.update(at(a, kT0 + kDayMs), "clinical_notes", "note-1", "body = 'x'"); },
       "vx: clinical notes are locked 24 hours after they were written, or when written by someone else"},
      {"note edited by another user",
       [&](Store& s) { return s.update(as_user(at(a, kT0 + 1), "user-2"), "clinical_notes", "note-1", "body = 'x'"); },
       "vx: clinical notes are locked 24 hours after they were written, or when written by someone else"},
      {"another user's note soft-deleted from the interface",
       [&](Store& s) {
         // A soft delete counts as an edit of the note. The time is one millisecond after the note
         // was written, far inside the 24 hours, so the other user is the sole reason for the
         // refusal.
         return s.update(as_user(at(a, kT0 + 1), "user-2"), "clinical_notes", "note-1", "deleted_at = 5");
       },
       "vx: clinical notes are locked 24 hours after they were written, or when written by someone else"},
      {"note without an author edited by a signed-in user",
       [&](Store& s) { return s.update(at(a, kT0 + 1), "clinical_notes", "note-anon", "body = 'x'"); },
       "vx: clinical notes are locked 24 hours after they were written, or when written by someone else"},
      {"document number lowered",
       [&](Store& s) { return s.update(a, "number_series", "ns-A", "last_issued = 6"); },
       "vx: document numbers never go backwards"},
      {"document number issued by another device",
       [&](Store& s) { return s.update(b, "number_series", "ns-A", "last_issued = 8"); },
       "vx: only the owning device may issue from its number series"},
      {"issued invoice's total changed",
       [&](Store& s) { return s.update(a, "invoices", "inv-issued", "total_pt = 1"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"issued invoice's number changed",
       [&](Store& s) { return s.update(a, "invoices", "inv-issued", "invoice_number = 'A-8'"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"issued invoice marked as an opening balance",
       [&](Store& s) { return s.update(a, "invoices", "inv-issued", "is_opening_balance = 1"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"issued invoice soft-deleted",
       [&](Store& s) { return s.update(a, "invoices", "inv-issued", "deleted_at = 5"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"void invoice soft-deleted",
       [&](Store& s) { return s.update(a, "invoices", "inv-void", "deleted_at = 5"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"issued invoice back to draft",
       [&](Store& s) { return s.update(a, "invoices", "inv-issued", "status = 'draft'"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"void invoice back to issued",
       [&](Store& s) { return s.update(a, "invoices", "inv-void", "status = 'issued'"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"void invoice's reason changed",
       [&](Store& s) { return s.update(a, "invoices", "inv-void", "void_reason = 'other'"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"void invoice's void time changed",
       [&](Store& s) { return s.update(a, "invoices", "inv-void", "voided_at = 10"); },
       "vx: an issued invoice cannot be changed; void it and issue a new one"},
      {"line of an issued invoice changed",
       [&](Store& s) { return s.update(a, "invoice_lines", "line-i", "qty = 2"); },
       "vx: the lines of an issued invoice cannot be changed"},
      {"line of an issued invoice moved to a draft",
       [&](Store& s) { return s.update(a, "invoice_lines", "line-i", "invoice_id = 'inv-draft'"); },
       "vx: the lines of an issued invoice cannot be changed"},
      {"draft's line moved into an issued invoice",
       [&](Store& s) { return s.update(a, "invoice_lines", "line-d", "invoice_id = 'inv-issued'"); },
       "vx: the lines of an issued invoice cannot be changed"},
      {"draft's line moved into a void invoice",
       [&](Store& s) { return s.update(a, "invoice_lines", "line-d", "invoice_id = 'inv-void'"); },
       "vx: the lines of an issued invoice cannot be changed"},
      {"line added to an issued invoice",
       [&](Store& s) { return s.insert(a, "invoice_lines", "line-new", "invoice_id", "'inv-issued'"); },
       "vx: lines cannot be added to an issued invoice"},
      {"line added to a void invoice",
       [&](Store& s) { return s.insert(a, "invoice_lines", "line-new", "invoice_id", "'inv-void'"); },
       "vx: lines cannot be added to an issued invoice"},
  };

  Store store;
  seed(store);
  // One store serves the whole table, because a refused write changes nothing. Should a write pass
  // after all, the fatal assertion ends the test, as later cases would start from altered rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.write(store);
    ASSERT_FALSE(r.has_value());
    // Tells a refusal by a rule from other failures, such as a misspelled column in the case's
    // SQL, which would also leave r without a value.
    ASSERT_TRUE(r.error().is(DbErrorKind::Rule)) << db_error_display(r.error());
    // text() gives the message without its prefix, so the four characters of "vx: " are cut from
    // the expected text: "vx: a file number cannot be changed" is compared as "a file number
    // cannot be changed".
    EXPECT_EQ(r.error().text(), std::string(c.message).substr(4));
  }
  // Refused writes rolled back: the seeded rows are as they were.
  EXPECT_EQ(store.text("SELECT last_issued || issuer_device_id || epoch FROM file_number_state"), "41dev-A1");
  // The inner query sorts the rows so that group_concat joins them in a known order. The result
  // also shows that no line-new was left behind by the refused inserts.
  EXPECT_EQ(store.text("SELECT group_concat(id || '>' || invoice_id, ' ') FROM (SELECT * FROM invoice_lines "
                       "ORDER BY id)"),
            "line-d>inv-draft line-i>inv-issued");
}

struct AcceptedCase {
  const char* what;
  std::function<DbResult<void>(Store&)> write;
};

TEST(HandWrittenRules, PermittedWritesPass) {
  const Ctx a = on("dev-A");
  const Ctx b = on("dev-B");
  // Like the helpers of the refusal test, but the caller's function may change several fields at
  // once. It works on a copy, so the context passed in stays as it was.
  auto with = [](Ctx c, auto&& change) {
    change(c);
    return c;
  };
  const Ctx remote_b = with(b, [](Ctx& c) {
    c.remote = true;
    c.source = "sync";
  });
  const AcceptedCase cases[] = {
      {"the issuer raises the file number",
       [&](Store& s) { return s.update(a, "file_number_state", "fns", "last_issued = 42"); }},
      {"a device takes the issuer role with the next epoch and raises the number",
       [&](Store& s) {
         // Epoch 1 becomes 2, exactly one more, and dev-B names itself; with both met, the same
         // statement may already raise the counter from 41 to 50.
         return s.update(b, "file_number_state", "fns", "issuer_device_id = 'dev-B', epoch = 2, last_issued = 50");
       }},
      {"any device sets the hand-off columns",
       [&](Store& s) {
         return s.update(b, "file_number_state", "fns", "handoff_to_device_id = 'dev-B', handoff_at_number = 41");
       }},
      {"changes from another device pass unchecked",
       [&](Store& s) {
         // As a local write this would break several rules: the counter falls from 41 to 3, dev-B
         // names dev-C rather than itself, and the epoch jumps from 1 to 9. It passes because the
         // context is marked as remote.
         return s.update(remote_b, "file_number_state", "fns",
                         "last_issued = 3, issuer_device_id = 'dev-C', epoch = 9");
       }},
      {"an import numbers a patient on any device",
       [&](Store& s) {
         // dev-B is not the issuer and the write is local, so the source "import" alone lets it
         // through; the same insert from the interface is refused in the test above.
         return s.insert(with(b, [](Ctx& c) { c.source = "import"; }), "patients", "pat-2", "file_number", "42");
       }},
      {"a patient without a number is inserted on any device",
       [&](Store& s) { return s.insert(b, "patients", "pat-2", "name_en", "'Mona'"); }},
      {"a numbered patient from another device",
       [&](Store& s) { return s.insert(remote_b, "patients", "pat-2", "file_number", "42"); }},
      {"a merge changes a file number",
       [&](Store& s) {
         return s.update(with(a, [](Ctx& c) { c.source = "merge"; }), "patients", "pat-1", "file_number = 7");
       }},
      {"an import changes a file number",
       [&](Store& s) {
         return s.update(with(a, [](Ctx& c) { c.source = "import"; }), "patients", "pat-1", "file_number = 7");
       }},
      {"a file number set to its current value",
       [&](Store& s) { return s.update(a, "patients", "pat-1", "file_number = 41, notes = 'x'"); }},
      {"the author edits a note just under 24 hours later",
       [&](Store& s) {
         // The last millisecond in which the author may still edit: 86,399,999 after the note was
         // written.
         return s.update(with(a, [](Ctx& c) { c.now = kT0 + kDayMs - 1; }), "clinical_notes", "note-1",
                         "body = 'x'");
       }},
      {"a note without an author edited without a signed-in user",
       [&](Store& s) {
         // No author and no signed-in user count as the same person here, although a plain SQL
         // comparison of NULL with NULL is not true. A signed-in user editing the same note is
         // refused above.
         return s.update(with(a, [](Ctx& c) { c.user = std::nullopt; }), "clinical_notes", "note-anon",
                         "body = 'x'");
       }},
      {"a merge soft-deletes another user's note",
       [&](Store& s) {
         // From the interface this would fail twice over, as another user and as 72 hours late.
         // The source "merge" lifts both limits.
         return s.update(with(a, [](Ctx& c) {
                           c.user = "user-2";
                           c.source = "merge";
                           c.now = kT0 + 3 * kDayMs;
                         }),
                         "clinical_notes", "note-1", "deleted_at = 5");
       }},
      {"the owning device issues the next document number",
       [&](Store& s) { return s.update(a, "number_series", "ns-A", "last_issued = 8"); }},
      {"another device changes only the prefix",
       [&](Store& s) { return s.update(b, "number_series", "ns-A", "prefix = 'B'"); }},
      {"an issued invoice is voided",
       [&](Store& s) {
         // The one change of status open to an issued invoice. The time and reason of the void go
         // in with it, because a void invoice refuses later changes to them.
         return s.update(a, "invoices", "inv-issued", "status = 'void', voided_at = 9, void_reason = 'error'");
       }},
      {"an issued invoice's notes and payer change",
       [&](Store& s) {
         // These four columns lie outside the lock, unlike the total, the number and the
         // opening-balance mark, which the refusal test shows to be fixed.
         return s.update(a, "invoices", "inv-issued", "notes = 'n', payer_kind = 'x', payer_id = 'y', "
                                                      "external_ref = 'z'");
       }},
      {"a draft is edited and issued",
       [&](Store& s) {
         // The total drops from 1000 to 5 in the very statement that issues the invoice, so what
         // counts is the status the row had before the update.
         return s.update(a, "invoices", "inv-draft", "total_pt = 5, invoice_number = 'A-8', status = 'issued'");
       }},
      {"a draft is soft-deleted",
       [&](Store& s) { return s.update(a, "invoices", "inv-draft", "deleted_at = 5"); }},
      {"a merge moves an issued invoice to the surviving patient",
       [&](Store& s) {
         // No patient pat-9 is seeded, and the write still passes: the invoice may name a patient
         // this database does not hold.
         return s.update(with(a, [](Ctx& c) { c.source = "merge"; }), "invoices", "inv-issued",
                         "patient_id = 'pat-9'");
       }},
      {"a draft's line is changed",
       [&](Store& s) { return s.update(a, "invoice_lines", "line-d", "qty = 3"); }},
      {"a line is added to a draft",
       [&](Store& s) { return s.insert(a, "invoice_lines", "line-new", "invoice_id", "'inv-draft'"); }},
      {"a line whose invoice is not on this device yet",
       [&](Store& s) { return s.insert(a, "invoice_lines", "line-new", "invoice_id", "'inv-unknown'"); }},
      {"a draft's line moved to another draft",
       [&](Store& s) {
         s.must(s.insert(a, "invoices", "inv-draft-2", "status", "'draft'"));
         return s.update(a, "invoice_lines", "line-d", "invoice_id = 'inv-draft-2'");
       }},
      {"an issued invoice's line changed by another device",
       [&](Store& s) { return s.update(remote_b, "invoice_lines", "line-i", "qty = 2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for each case, since these writes do change rows: once the case that voids
    // inv-issued has run, the later ones that need it issued could not start from it.
    Store store;
    seed(store);
    auto r = c.write(store);
    EXPECT_TRUE(r.has_value()) << db_error_display(r.error());
  }
}

TEST(HandWrittenRules, NumberingWithoutALiveIssuerFailsEverywhere) {
  Store s;
  const Ctx a = on("dev-A");
  // No file_number_state row at all.
  auto r = s.insert(a, "patients", "pat-1", "file_number", "1");
  // Fatal, because reading error() below is valid only if r holds no value.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "only the issuer device may number a new patient");
  // A soft-deleted row does not count, nor does a live row naming no issuer.
  s.must(s.insert(a, "file_number_state", "fns-old", "issuer_device_id", "'dev-A'"));
  s.must(s.update(a, "file_number_state", "fns-old", "deleted_at = 1"));
  // The issuer is left out, so dev-A is named by the soft-deleted fns-old alone. If that row still
  // counted, the numbered insert that follows would find its issuer and pass.
  s.must(s.insert(a, "file_number_state", "fns", "last_issued", "0"));
  r = s.insert(a, "patients", "pat-1", "file_number", "1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "only the issuer device may number a new patient");
  // With no issuer, no device may advance the counter without taking the role.
  r = s.update(a, "file_number_state", "fns", "last_issued = 1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "only the issuer device may issue file numbers");
  // Taking the role needs an epoch one above the present one. The row was inserted without an
  // epoch, so the 2 relies on the column starting at 1.
  s.must(s.update(a, "file_number_state", "fns", "issuer_device_id = 'dev-A', epoch = 2, last_issued = 1"));
  // The same id and number as in the two refused inserts: those were rolled back, so nothing
  // stands in the way now that dev-A is the issuer.
  s.must(s.insert(a, "patients", "pat-1", "file_number", "1"));
}

// GoogleTest makes a new fixture object for each test, so a test starts with an empty migrated
// store of its own.
class SearchIndexes : public ::testing::Test {
 protected:
  // In these tests kind 1 holds the digits of phones and kind 2 those of national ids. Longest
  // first, then by text, gives one fixed order, so a whole list can be compared. For an id without
  // a patient row the subquery is NULL and the list is empty.
  std::vector<std::string> digits(const std::string& patient, int kind) {
    return s_.texts("SELECT digits FROM patient_digit_index WHERE kind = " + std::to_string(kind) +
                    " AND patient_rowid = (SELECT rowid FROM patients WHERE id = '" + patient +
                    "') ORDER BY length(digits) DESC, digits");
  }
  std::set<std::string> terms(const std::string& patient) {
    auto t = s_.texts("SELECT term FROM patient_name_index WHERE patient_rowid = "
                      "(SELECT rowid FROM patients WHERE id = '" + patient + "')");
    return {t.begin(), t.end()};
  }
  // The argument is pasted after FROM, so a caller may add a condition, as in "patient_digit_index
  // WHERE kind = 1". The count comes back as text and is compared with "8", not 8.
  std::string count(const std::string& table) { return s_.text("SELECT count(*) FROM " + table); }

  Store s_;
  const Ctx a_ = on("dev-A");
};

TEST_F(SearchIndexes, PhonesGiveTheSuffixesOfTheirNationalNumber) {
  s_.must(s_.insert(a_, "patients", "p1", "name_en", "'Ahmed Ali'"));
  s_.must(s_.insert(a_, "patient_phones", "ph1", "patient_id, e164", "'p1', '+201001234567'"));
  // The country code 20 is dropped, which leaves ten digits. The suffixes run from all ten down to
  // three, so there are 10 - 3 + 1 = 8.
  EXPECT_EQ(digits("p1", 1), (std::vector<std::string>{"1001234567", "001234567", "01234567", "1234567", "234567",
                                                       "34567", "4567", "567"}));
  s_.must(s_.insert(a_, "patients", "p2", "name_en", "'Sam'"));
  s_.must(s_.insert(a_, "patient_phones", "ph2", "patient_id, e164", "'p2', '+14155550123'"));
  auto other = digits("p2", 1);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other.front(), "14155550123");
  // This number keeps its leading 1 and so has eleven digits: 11 - 3 + 1 = 9 suffixes.
  EXPECT_EQ(other.size(), 9u);
  // Names are lowercased and split into words, and a word gives its suffixes down to two letters:
  // four for "ahmed" and two for "ali".
  EXPECT_EQ(terms("p1"), (std::set<std::string>{"ahmed", "hmed", "med", "ed", "ali", "li"}));
}

TEST_F(SearchIndexes, SoftDeletingOnePhoneKeepsTheOthersSuffixes) {
  s_.must(s_.insert(a_, "patients", "p1", "name_en", "'One'"));
  s_.must(s_.insert(a_, "patient_phones", "ph1", "patient_id, e164", "'p1', '+201001234567'"));
  s_.must(s_.insert(a_, "patient_phones", "ph2", "patient_id, e164", "'p1', '+201111234567'"));
  // The two numbers share "1234567" and its shorter tails.
  ASSERT_EQ(digits("p1", 1).size(), 11u);
  s_.must(s_.update(a_, "patient_phones", "ph1", "deleted_at = 5"));
  EXPECT_EQ(digits("p1", 1), (std::vector<std::string>{"1111234567", "111234567", "11234567", "1234567", "234567",
                                                       "34567", "4567", "567"}));
  // Clearing deleted_at has to bring back the three longer suffixes that belong to ph1 alone: 8 +
  // 3 = 11.
  s_.must(s_.update(a_, "patient_phones", "ph1", "deleted_at = NULL"));
  EXPECT_EQ(digits("p1", 1).size(), 11u);
}

// Sync sends a batch's rows by table name, so a new patient's phones come
// before the patient: its own insert indexes the live ones among them.
TEST_F(SearchIndexes, PhonesArrivingBeforeTheirPatientAreIndexedWithIt) {
  Ctx remote = on("dev-B");
  remote.remote = true;
  remote.source = "sync";
  s_.must(s_.insert(remote, "patient_phones", "ph1", "patient_id, e164", "'p1', '+201001234567'"));
  s_.must(s_.insert(remote, "patient_phones", "ph2", "patient_id, e164", "'p1', '+201119998877'"));
  s_.must(s_.update(remote, "patient_phones", "ph2", "deleted_at = 5"));
  s_.must(s_.insert(remote, "patient_phones", "ph3", "patient_id, e164", "'p2', '+14155550123'"));
  // Entries refer to the patient by rowid, and without a patient row there is none to refer to.
  EXPECT_EQ(count("patient_digit_index"), "0");
  s_.must(s_.insert(remote, "patients", "p1", "name_en, national_id", "'Ali', '29001011234567'"));
  // Just the eight suffixes of ph1. ph2 was soft-deleted before the patient came, so nothing from
  // 1119998877 may appear.
  EXPECT_EQ(digits("p1", 1), (std::vector<std::string>{"1001234567", "001234567", "01234567", "1234567", "234567",
                                                       "34567", "4567", "567"}));
  // A national id is stored whole, as one entry, not as a series of suffixes.
  EXPECT_EQ(digits("p1", 2), (std::vector<std::string>{"29001011234567"}));
  EXPECT_EQ(terms("p1"), (std::set<std::string>{"ali", "li"}));
  // The other patient's phone waits for its own patient's row.
  EXPECT_EQ(count("patient_digit_index WHERE kind = 1"), "8");
  s_.must(s_.insert(remote, "patients", "p2", "name_en", "'Sam'"));
  EXPECT_EQ(digits("p2", 1).size(), 9u);
  // A later change of a phone rebuilds the same entries.
  s_.must(s_.update(a_, "patient_phones", "ph1", "label = 'mobile'"));
  // The label has no part in the digits, and the count stays at eight: the rebuild neither doubles
  // the entries nor loses them.
  EXPECT_EQ(digits("p1", 1).size(), 8u);
}

TEST_F(SearchIndexes, MovingAPhoneMovesItsEntries) {
  s_.must(s_.insert(a_, "patients", "p1", "name_en", "'One'"));
  s_.must(s_.insert(a_, "patients", "p2", "name_en", "'Two'"));
  s_.must(s_.insert(a_, "patient_phones", "ph1", "patient_id, e164", "'p1', '+201001234567'"));
  s_.must(s_.update(a_, "patient_phones", "ph1", "patient_id = 'p2'"));
  // The upkeep has to look at the patient the phone had before the update as well as the new one,
  // or p1 would still be found by a number it no longer has.
  EXPECT_TRUE(digits("p1", 1).empty());
  EXPECT_EQ(digits("p2", 1).size(), 8u);
}

TEST_F(SearchIndexes, NameAndNationalIdChangesReplaceTheirEntries) {
  Ctx remote = on("dev-B");
  remote.remote = true;
  remote.source = "sync";
  // Kept also while changes from another device are applied.
  s_.must(s_.insert(remote, "patients", "p1", "name_en, national_id", "'Ahmed', '29001011234567'"));
  EXPECT_EQ(terms("p1"), (std::set<std::string>{"ahmed", "hmed", "med", "ed"}));
  s_.must(s_.update(a_, "patients", "p1", "name_en = 'Mo'"));
  // The four terms of the old name are gone, not merely joined by the new one. With two letters,
  // "mo" has no shorter suffix to add.
  EXPECT_EQ(terms("p1"), (std::set<std::string>{"mo"}));
  s_.must(s_.update(a_, "patients", "p1", "national_id = '30001011234567'"));
  EXPECT_EQ(digits("p1", 2), (std::vector<std::string>{"30001011234567"}));
  s_.must(s_.update(a_, "patients", "p1", "national_id = ''"));
  EXPECT_TRUE(digits("p1", 2).empty());
  // Soft-deleting the patient leaves its entries in place.
  s_.must(s_.update(a_, "patients", "p1", "deleted_at = 5"));
  // Whoever searches through this index therefore has to check the patient's deleted_at as well,
  // as a term found here does not mean the patient is live.
  EXPECT_EQ(terms("p1"), (std::set<std::string>{"mo"}));
}

}  // namespace
}  // namespace vx::db
