/*
 * Answers a clinic's sync calls from PostgreSQL: batches, snapshots, blobs and a few fields of the
 * organisation's row. Snapshots and blobs arrive in three steps: an init hands out a signed upload
 * address, storage() keeps the body sent there, and a commit compares sizes before the object is
 * offered to others. Batches come whole through push_batch, which commits the transaction itself;
 * the other handlers leave ctx.tx open for their caller. Downloads likewise go through a signed
 * address that storage() serves. A database failure is returned as the error value, a refused
 * request as an ordinary answer.
 */
#include "relay.hpp"

#include "vx/cloud_wire/push_body.hpp"

namespace vx::cloudsvc {

namespace {

using vx::cloud_wire::object_name;
using vx::cloud_wire::version_vector;

// One day in milliseconds: how far past ctx.now_ms a batch's times may lie before push_batch marks
// it quarantined.
constexpr std::int64_t kClockAheadMs = 86'400'000;
// Most batches in one "list" answer; pending_batches tells the caller whether more are waiting.
constexpr int kMaxListed = 1000;
// In bytes, not characters. Holds for batch ids, batch origins and the ids given to snapshot_init.
constexpr std::size_t kMaxId = 128;

// Exactly 64 lowercase hex digits. Upper case is refused, so one key cannot be stored under two
// spellings.
bool blob_key(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Signs with the secret that signed_storage later verifies with. The method is one of the inputs:
// an address is made either for an upload or for a download of one object.
std::string address(Ctx& ctx, const RelayCaller& caller, const char* method, const std::string& object) {
  return vx::cloud_wire::storage_address(ctx.config.storage_secret.span(), caller.origin, method, object,
                                         {caller.org_id, caller.device_id}, ctx.now_ms);
}

// Three outcomes: a database error, no such object (an empty optional), or its length in bytes. An
// object stored with an empty body gives 0, which is not the same as none. The body itself stays
// in the database.
std::expected<std::optional<std::int64_t>, PgError> stored_size(Ctx& ctx, const std::string& object) {
  auto row = ctx.tx.exec("SELECT length(body) FROM stored_objects WHERE name = $1", {object});
  if (!row) return std::unexpected(row.error());
  if (row->rows() != 1) return std::optional<std::int64_t>();
  return row->integer(0, 0);
}

// A stored object's bytes, or none. A large one is read in pieces: libpq then
// holds no more of it than a piece, and the answer is its one whole copy. A
// compressed one (no sealed upload is) is read whole, as each piece of it
// would be decompressed from its start.
std::expected<std::optional<std::string>, PgError> stored_body(Ctx& ctx, const std::string& object) {
  // Asks for the length and the compression first, since they choose between the two ways of
  // reading below. pg_column_compression is NULL for a value stored uncompressed, so column 1 is
  // true for a compressed body.
  auto row = ctx.tx.exec(
      "SELECT length(body), pg_column_compression(body) IS NOT NULL FROM stored_objects WHERE name = $1", {object});
  if (!row) return std::unexpected(row.error());
  if (row->rows() != 1) return std::optional<std::string>();
  const auto length = static_cast<std::size_t>(row->integer(0, 0));
  if (length <= kStreamedBytes || row->boolean(0, 1)) {
    auto whole = ctx.tx.exec_binary("SELECT body FROM stored_objects WHERE name = $1", {object});
    if (!whole) return std::unexpected(whole.error());
    if (whole->rows() != 1) return std::optional<std::string>();
    return std::optional(whole->bytes(0, 0));
  }
  std::string body;
  // Room for the whole body at once: growing it while appending would copy it and briefly hold two
  // buffers.
  body.reserve(length);
  // substring counts bytes from 1, hence at + 1. A body of 2,621,440 bytes is read from 1,
  // 1,048,577 and 2,097,153; the last piece asks for 1,048,576 bytes and gets the 524,288 that are
  // left.
  for (std::size_t at = 0; at < length; at += kStreamedBytes) {
    auto piece = ctx.tx.exec_binary("SELECT substring(body FROM $2 FOR $3) FROM stored_objects WHERE name = $1",
                                    {object, static_cast<std::int64_t>(at + 1), static_cast<std::int64_t>(kStreamedBytes)});
    if (!piece) return std::unexpected(piece.error());
    // Gone since (a prune): as if it had not been found.
    if (piece->rows() != 1) return std::optional<std::string>();
    body += piece->bytes(0, 0);
  }
  return std::optional(std::move(body));
}

// "list" tells the caller what it lacks; "batch" and "snapshot" each answer with a signed GET
// address and not with the bytes.
Handled pull(Ctx& ctx, const RelayCaller& caller, const json& body) {
  const std::string action = text_or_empty(body, "action");
  if (action == "list") {
    // Maps an origin to the last sequence number the caller holds from it. With {"A": 5}, a batch
    // of A covering 4 to 7 is listed whole, as 7 > 5, and one covering 1 to 5 is not. An origin
    // missing from the map counts as 0, so its batches from 1 on are listed.
    auto since = version_vector(body.value("since", json()));
    if (!since) return bad_request("since");
    // Batches past what the caller has, in the order they arrived.
    auto rows = ctx.tx.exec(
        "SELECT b.id, b.origin, b.from_seq, b.to_seq, b.size, b.uploaded_by, b.created_at, b.max_hlc_ms "
        "FROM batches b "
        "WHERE b.org_id = $1 AND NOT b.quarantined AND b.to_seq > coalesce(($2::jsonb ->> b.origin)::bigint, 0) "
        "ORDER BY b.seq LIMIT $3",
        {caller.org_id, dump(*since), static_cast<std::int64_t>(kMaxListed)});
    if (!rows) return std::unexpected(rows.error());
    json batches = json::array();
    for (int i = 0; i < rows->rows(); ++i) {
      batches.push_back({{"id", rows->text(i, 0)},
                         {"origin", rows->text(i, 1)},
                         {"from_seq", rows->integer(i, 2)},
                         {"to_seq", rows->integer(i, 3)},
                         {"size", rows->integer(i, 4)},
                         {"uploaded_by", rows->text(i, 5)},
                         {"created_at", rows->integer(i, 6)},
                         {"max_hlc_ms", rows->integer(i, 7)},
                         {"quarantined", false}});
    }
    // More may be pending than are listed: the counts cover them all. With
    // the heads, the snapshot and the clinic's revoked computers (which the
    // others show as removed), one round trip.
    auto rest = ctx.tx.exec(
        "SELECT c.listed, c.pending, c.bytes, "
        "(SELECT coalesce(json_object_agg(h.origin, h.head), '{}') FROM heads h WHERE h.org_id = $1)::text, "
        "s.id, s.vv, s.size, s.created_by, s.created_at, "
        "(SELECT coalesce(json_agg(json_build_object('id', d.id, 'revoked_at', d.revoked_ms) "
        "ORDER BY d.revoked_ms, d.id), '[]') FROM devices d WHERE d.org_id = $1 AND d.revoked_ms IS NOT NULL)::text "
        "FROM (SELECT count(*) FILTER (WHERE NOT quarantined) AS listed, "
        "count(*) FILTER (WHERE NOT quarantined AND to_seq > coalesce(($2::jsonb ->> origin)::bigint, 0)) AS pending, "
        "coalesce(sum(size) FILTER (WHERE NOT quarantined AND to_seq > coalesce(($2::jsonb ->> origin)::bigint, 0)), 0) "
        "AS bytes FROM batches WHERE org_id = $1) c LEFT JOIN snapshots s ON s.org_id = $1",
        {caller.org_id, dump(*since)});
    // Row 0 can be read without checking rows(): the counting subquery gives one row even for a
    // clinic with no batches, and the LEFT JOIN keeps it when there is no snapshot.
    if (!rest) return std::unexpected(rest.error());
    // With the last argument false, a parse failure gives a discarded value instead of throwing;
    // the check after it turns that into an empty object.
    json head_map = json::parse(rest->text(0, 3), nullptr, false);
    if (!head_map.is_object()) head_map = json::object();
    json snapshot = nullptr;
    // A null id means the join found no snapshot, and latest_snapshot then goes out as JSON null.
    if (!rest->null(0, 4)) {
      snapshot = {{"id", rest->text(0, 4)},
                  {"vv", json::parse(rest->text(0, 5), nullptr, false)},
                  {"size", rest->integer(0, 6)},
                  {"created_by", rest->text(0, 7)},
                  {"created_at", rest->integer(0, 8)}};
    }
    json revoked = json::parse(rest->text(0, 9), nullptr, false);
    if (!revoked.is_array()) revoked = json::array();
    // batch_count covers every batch not quarantined, the pending figures only those past `since`.
    // With 3000 kept and 2500 past `since`, the answer lists 1000 and says 3000 and 2500.
    return answer(200, json{{"batches", batches},
                            {"heads", head_map},
                            {"revoked_devices", revoked},
                            {"latest_snapshot", snapshot},
                            {"batch_count", rest->integer(0, 0)},
                            {"pending_batches", rest->integer(0, 1)},
                            {"pending_bytes", rest->integer(0, 2)}});
  }
  // Checked inside each action rather than here, so that an unknown action is reported as "action"
  // and not as a missing id.
  const auto id = text_of(body, "id");
  if (action == "batch") {
    if (!id) return bad_request("id");
    // Looking up by org_id as well makes another clinic's batch id answer 404, just as an unknown
    // one does.
    auto row = ctx.tx.exec("SELECT object FROM batches WHERE org_id = $1 AND id = $2 AND NOT quarantined",
                           {caller.org_id, *id});
    if (!row) return std::unexpected(row.error());
    if (row->rows() != 1) return refusal(404, "not_found");
    return answer(200, json{{"url", address(ctx, caller, "GET", row->text(0, 0))}});
  }
  if (action == "snapshot") {
    if (!id) return bad_request("id");
    auto row = ctx.tx.exec("SELECT 1 FROM snapshots WHERE org_id = $1 AND id = $2", {caller.org_id, *id});
    if (!row) return std::unexpected(row.error());
    if (row->rows() != 1) return refusal(404, "not_found");
    // The object's name is not kept in the snapshots table: it is built again from the
    // organisation and the id, and must come out as it did in snapshot_init and snapshot_commit.
    return answer(200, json{{"url", address(ctx, caller, "GET", object_name(caller.org_id, "snapshot", *id))}});
  }
  return bad_request("action");
}

// The JSON actions of "sync-push": the two ends of a snapshot upload, pruning, and the claim to be
// the issuer. Nothing is committed here.
Handled push_action(Ctx& ctx, const RelayCaller& caller, const json& body) {
  const std::string action = text_or_empty(body, "action");
  if (action == "snapshot_init") {
    const auto id = text_of(body, "id");
    const auto size = int_of(body, "size");
    if (!id || id->empty() || id->size() > kMaxId) return bad_request("id");
    if (!size || *size < 0) return bad_request("size");
    // Calling init again with the same id replaces the announced size, so a caller may start over
    // before it commits.
    auto kept = ctx.tx.exec(
        "INSERT INTO snapshot_uploads (org_id, id, size) VALUES ($1, $2, $3) "
        "ON CONFLICT (org_id, id) DO UPDATE SET size = excluded.size",
        {caller.org_id, *id, *size});
    if (!kept) return std::unexpected(kept.error());
    return answer(200, json{{"upload_url", address(ctx, caller, "PUT", object_name(caller.org_id, "snapshot", *id))}});
  }
  if (action == "snapshot_commit") {
    const auto id = text_of(body, "id");
    const auto size = int_of(body, "size");
    if (!id) return bad_request("id");
    // The row left by snapshot_init is required. A successful commit deletes it, so repeating that
    // commit is refused with "id".
    auto upload = ctx.tx.exec("SELECT size FROM snapshot_uploads WHERE org_id = $1 AND id = $2", {caller.org_id, *id});
    if (!upload) return std::unexpected(upload.error());
    if (upload->rows() != 1) return bad_request("id");
    if (!size || *size < 0) return bad_request("size");
    auto vv = version_vector(body.value("vv", json()));
    if (!vv) return bad_request("vv");
    const std::string object = object_name(caller.org_id, "snapshot", *id);
    auto stored = stored_size(ctx, object);
    if (!stored) return std::unexpected(stored.error());
    // The size announced at init, the size given now and the bytes really stored must all agree:
    // 5000, 5000 and 4096 stored is refused, as is an upload that never arrived. The empty
    // optional is tested first, because the next test reads its value.
    if (!*stored || **stored != *size || upload->integer(0, 0) != *size) return bad_request("size");
    // Read before the upsert below, which overwrites the clinic's single row and with it the old
    // id, needed to delete the old body.
    auto old = ctx.tx.exec("SELECT id FROM snapshots WHERE org_id = $1", {caller.org_id});
    if (!old) return std::unexpected(old.error());
    auto kept = ctx.tx.exec(
        "INSERT INTO snapshots (org_id, id, vv, size, created_by, created_at) VALUES ($1, $2, $3::jsonb, $4, $5, $6) "
        "ON CONFLICT (org_id) DO UPDATE SET id = excluded.id, vv = excluded.vv, size = excluded.size, "
        "created_by = excluded.created_by, created_at = excluded.created_at",
        {caller.org_id, *id, dump(*vv), *size, caller.device_id, ctx.now_ms});
    if (!kept) return std::unexpected(kept.error());
    if (auto done = ctx.tx.exec("DELETE FROM snapshot_uploads WHERE org_id = $1 AND id = $2", {caller.org_id, *id}); !done) {
      return std::unexpected(done.error());
    }
    // The snapshot it replaces is no longer offered: its body goes.
    if (old->rows() == 1 && old->text(0, 0) != *id) {
      // Reached only when the ids differ. A snapshot committed again under its own id has the same
      // object name, and this would delete the body just accepted.
      if (auto gone = ctx.tx.exec("DELETE FROM stored_objects WHERE name = $1",
                                  {object_name(caller.org_id, "snapshot", old->text(0, 0))});
          !gone) {
        return std::unexpected(gone.error());
      }
    }
    return answer(200, json{{"ok", true}});
  }
  if (action == "prune") {
    // A batch goes only if it is older than the cut-off and lies wholly within the snapshot. With
    // a snapshot vv of {"A": 100}, A's batch 90 to 100 goes, 95 to 101 stays, and any batch of an
    // origin not in vv stays. A clinic with no snapshot loses nothing.
    const auto cutoff = int_of(body, "cutoff_ms");
    if (!cutoff) return bad_request("cutoff_ms");
    // Batches older than the cut-off that the latest snapshot holds.
    auto pruned = ctx.tx.exec(
        "WITH gone AS (DELETE FROM batches b USING snapshots s WHERE b.org_id = $1 AND s.org_id = $1 "
        "AND b.created_at < $2 AND (s.vv ->> b.origin) IS NOT NULL AND b.to_seq <= (s.vv ->> b.origin)::bigint "
        "RETURNING b.object), bodies AS (DELETE FROM stored_objects o USING gone WHERE o.name = gone.object) "
        "SELECT count(*) FROM gone",
        {caller.org_id, *cutoff});
    // The final SELECT does not read the bodies step, but PostgreSQL runs a data-changing WITH to
    // its end regardless. The count is of batches, not of bodies deleted.
    if (!pruned) return std::unexpected(pruned.error());
    return answer(200, json{{"pruned", pruned->integer(0, 0)}});
  }
  if (action == "issuer_claim") {
    // Suppose A holds epoch 5. B claiming 5 is turned down and told the holder is A; B claiming 6
    // takes over. A claiming 3 is granted, and greatest() keeps latest_epoch at 5. Both CASE
    // expressions see the row as it was before the update, so they decide alike, and the row's
    // lock makes concurrent claims take turns.
    const auto epoch = int_of(body, "epoch");
    if (!epoch) return bad_request("epoch");
    auto forced = body.find("forced");
    if (forced == body.end() || !forced->is_boolean()) return bad_request("forced");
    // One device per epoch: granted with no holder, to the holder itself, or
    // for an epoch above the latest granted; forced or not.
    auto row = ctx.tx.exec(
        "UPDATE organisations SET issuer_claims = issuer_claims + 1, "
        "issuer = CASE WHEN issuer IS NULL OR issuer = $2 OR latest_epoch IS NULL OR $3 > latest_epoch THEN $2 ELSE issuer END, "
        "latest_epoch = CASE WHEN issuer IS NULL OR issuer = $2 OR latest_epoch IS NULL OR $3 > latest_epoch "
        "THEN greatest(coalesce(latest_epoch, $3), $3) ELSE latest_epoch END "
        "WHERE id = $1 RETURNING issuer, latest_epoch",
        {caller.org_id, caller.device_id, *epoch});
    if (!row) return std::unexpected(row.error());
    const bool granted = row->text(0, 0) == caller.device_id;
    return answer(200, json{{"granted", granted}, {"holder", row->text(0, 0)}, {"latest_epoch", row->integer(0, 1)}});
  }
  return bad_request("action");
}

// "has" asks, "init" hands out the upload address, "commit" makes the blob available. The key and
// its present state are looked up first, as all three depend on them.
Handled blob_put(Ctx& ctx, const RelayCaller& caller, const json& body) {
  const std::string action = text_or_empty(body, "action");
  const auto key = text_of(body, "key");
  if (!key || !blob_key(*key)) return bad_request("key");
  auto row = ctx.tx.exec("SELECT committed FROM blobs WHERE org_id = $1 AND key = $2", {caller.org_id, *key});
  if (!row) return std::unexpected(row.error());
  const bool known = row->rows() == 1;
  // `known` guards the read of row 0. A blob with a row but no commit yet is reported as not
  // existing.
  const bool committed = known && row->boolean(0, 0);
  if (action == "has") return answer(200, json{{"exists", committed}});
  const auto size = int_of(body, "size");
  if (!size || *size < 0) return bad_request("size");
  const std::string object = object_name(caller.org_id, "blob", *key);
  if (action == "init") {
    // A committed blob needs no second upload, and returning here keeps the upsert from changing
    // its recorded size.
    if (committed) return answer(200, json{{"exists", true}});
    auto kept = ctx.tx.exec(
        "INSERT INTO blobs (org_id, key, size, committed) VALUES ($1, $2, $3, false) "
        "ON CONFLICT (org_id, key) DO UPDATE SET size = excluded.size",
        {caller.org_id, *key, *size});
    if (!kept) return std::unexpected(kept.error());
    return answer(200, json{{"exists", false}, {"upload_url", address(ctx, caller, "PUT", object)}});
  }
  if (action == "commit") {
    // Unlike a snapshot's, a blob's commit can be repeated: a caller that lost the first answer
    // gets the same one again.
    if (committed) return answer(200, json{{"ok", true}});
    auto stored = stored_size(ctx, object);
    if (!stored) return std::unexpected(stored.error());
    // Needs the row from init and a stored body of the size given now. The size announced at init
    // is not compared; the update below replaces it with the stored one.
    if (!known || !*stored || **stored != *size) return bad_request("size");
    auto done = ctx.tx.exec("UPDATE blobs SET committed = true, size = $3 WHERE org_id = $1 AND key = $2",
                            {caller.org_id, *key, **stored});
    if (!done) return std::unexpected(done.error());
    return answer(200, json{{"ok", true}});
  }
  return bad_request("action");
}

}  // namespace

// Takes the raw body rather than JSON, since the batch's bytes travel in it. Once exec_and_commit
// has given a result, ctx.tx is committed and must not be used for further statements.
Handled push_batch(Ctx& ctx, const RelayCaller& caller, const std::string& body) {
  const vx::cloud_wire::PushRead read = vx::cloud_wire::read_push_body(body);
  if (!read.body) return bad_request(read.field.c_str());
  const vx::cloud_wire::PushMeta& meta = read.body->meta;
  if (meta.id.size() > kMaxId || meta.origin.size() > kMaxId) return bad_request(meta.id.size() > kMaxId ? "id" : "origin");
  // Such a batch is still passed on to relay_push with the flag set, and pull leaves flagged ones
  // out. Exactly one day ahead passes; one millisecond more does not.
  const bool quarantined = meta.max_hlc_ms > ctx.now_ms + kClockAheadMs || meta.created_at > ctx.now_ms + kClockAheadMs;
  // The organisation's row is the lock: pushes of one clinic take turns, so
  // the numbers they take have no gaps and no repeats. The whole push is one
  // call of the database's own function, sent with the commit, so the lock
  // is held only inside the database: from the call to the commit's flush,
  // never across a round trip to this process (a busy process would keep the
  // clinic's other pushes, from every process, waiting on it).
  std::vector<PgParam> params = {caller.org_id, meta.id, meta.origin, meta.from_seq, meta.to_seq, meta.created_at,
                                 meta.max_hlc_ms, static_cast<std::int64_t>(read.body->bytes.size()), caller.device_id,
                                 quarantined, object_name(caller.org_id, "batch", meta.id), ctx.now_ms};
  // params holds twelve values here, so a small batch becomes $13 although it stands before $12 in
  // the call; a large one is streamed and adds no parameter. This must come right before the
  // statement that uses it, and `read` must outlive that statement, because a Bytes parameter only
  // points at the data.
  auto batch = ctx.tx.bytes_argument(read.body->bytes, params);
  if (!batch) return std::unexpected(batch.error());
  auto kept = ctx.tx.exec_and_commit(
      "SELECT r_outcome, r_head FROM relay_push($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, " + *batch + ", $12)",
      params);
  if (!kept) return std::unexpected(kept.error());
  const std::string outcome = kept->text(0, 0);
  // Any other outcome is answered with 200 and its name, for the caller to tell apart.
  if (outcome == "no_org") return refusal(403, "no_org");
  return answer(200, json{{"head", kept->integer(0, 1)}, {"outcome", outcome}});
}

Handled relay_function(Ctx& ctx, const std::string& name, const RelayCaller& caller, const json& body) {
  // The handlers below call value() and find() on the body, and value() throws on JSON that is not
  // an object.
  if (!body.is_object()) return refusal(400, "bad_request");
  if (name == "sync-pull") return pull(ctx, caller, body);
  if (name == "sync-push") return push_action(ctx, caller, body);
  if (name == "blob-put") return blob_put(ctx, caller, body);
  if (name == "blob-get") {
    const auto key = text_of(body, "key");
    if (!key || !blob_key(*key)) return bad_request("key");
    // A blob whose upload has begun but is not committed answers 404, like an unknown key.
    auto row = ctx.tx.exec("SELECT 1 FROM blobs WHERE org_id = $1 AND key = $2 AND committed", {caller.org_id, *key});
    if (!row) return std::unexpected(row.error());
    if (row->rows() != 1) return refusal(404, "not_found");
    return answer(200, json{{"url", address(ctx, caller, "GET", object_name(caller.org_id, "blob", *key))}});
  }
  if (name == "odk-fetch") {
    auto row = ctx.tx.exec("SELECT wrapped_odk FROM organisations WHERE id = $1", {caller.org_id});
    if (!row) return std::unexpected(row.error());
    // An unknown organisation and one with no wrapped_odk give the same answer.
    if (row->rows() != 1 || row->null(0, 0)) return refusal(404, "not_found");
    return answer(200, json{{"org_id", caller.org_id}, {"wrapped_odk", row->text(0, 0)}});
  }
  if (name == "digest-publish") {
    const auto ver = int_of(body, "ver");
    if (!ver) return bad_request("ver");
    if (!text_of(body, "key")) return bad_request("key");
    if (!text_of(body, "payload")) return bad_request("payload");
    auto row = ctx.tx.exec(
        "UPDATE organisations SET digest_key = CASE WHEN digest_ver = $2 THEN $3 ELSE digest_key END, "
        "digest_payload = CASE WHEN digest_ver = $2 THEN $4 ELSE digest_payload END, "
        "digest_publishes = digest_publishes + CASE WHEN digest_ver = $2 THEN 1 ELSE 0 END "
        "WHERE id = $1 RETURNING digest_ver",
        {caller.org_id, *ver, *text_of(body, "key"), *text_of(body, "payload")});
    if (!row) return std::unexpected(row.error());
    // The update matches the row whatever the version, so RETURNING gives the current one even
    // when the CASE expressions changed nothing. A caller sending ver 3 to a row at 4 leaves the
    // digest as it was and gets 409 with ver 4.
    if (row->integer(0, 0) != *ver) return answer(409, json{{"error", "digest_ver"}, {"ver", row->integer(0, 0)}});
    return answer(200, json{{"ok", true}});
  }
  return refusal(404, "not_found");
}

// The method and path come from the call itself, the rest from its query. It needs no transaction,
// so it can run before one is begun.
std::optional<vx::cloud_wire::SignedObject> signed_storage(const Config& config, const Call& call, std::int64_t now_ms) {
  const std::string clinic = call.param("clinic"), device = call.param("device"), expires = call.param("expires"),
                    signature = call.param("sig");
  return vx::cloud_wire::verified_object(config.storage_secret.span(), call.method, call.path,
                                         {clinic, device, expires, signature}, now_ms);
}

// There is no RelayCaller here: the signed address alone decides access and names the object. GET
// reads; any other method that verifies is handled as an upload.
Handled storage(Ctx& ctx) {
  const auto signed_object = signed_storage(ctx.config, ctx.call, ctx.now_ms);
  if (!signed_object) return refusal(403, "forbidden");
  const std::string& object = signed_object->object;
  if (ctx.call.method == "GET") {
    auto body = stored_body(ctx, object);
    if (!body) return std::unexpected(body.error());
    if (!*body) return answer(404, json{{"error", "not_found"}, {"message", "Object not found"}});
    return Answer{200, std::move(**body), "application/octet-stream"};
  }
  // The name is $1 and the time $2, so a small body becomes $3, placed between them in the INSERT.
  std::vector<PgParam> params = {object, ctx.now_ms};
  auto body = ctx.tx.bytes_argument(ctx.call.body, params);
  if (!body) return std::unexpected(body.error());
  auto kept = ctx.tx.exec(
      "INSERT INTO stored_objects (name, body, created_ms) VALUES ($1, " + *body + ", $2) ON CONFLICT DO NOTHING", params);
  if (!kept) return std::unexpected(kept.error());
  // ON CONFLICT DO NOTHING changes no row when the name is taken, so a stored body is not
  // overwritten. An uploader that retries gets 409, and its commit can still succeed, since that
  // looks only at the stored size.
  if (kept->affected() != 1) return answer(409, json{{"error", "Duplicate"}, {"message", "The resource already exists"}});
  return answer(200, json{{"Key", object}});
}

}  // namespace vx::cloudsvc
