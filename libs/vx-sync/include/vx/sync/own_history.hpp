#pragma once
// Whether what a peer holds under this computer's own identity is this
// store's own history. A store that came back from outside the program (a
// copy of its folder, a disk image, a machine rolled back) keeps the
// identity the clinic went on syncing under: the relay or a sync file then
// holds changes of that identity the store lacks, or other changes under the
// sequences it reused. Such a store pushes nothing; it renews its identity
// (vx/db/backup/device_renewal.hpp) from the last change the clinic shares.
// A push that reached the relay before the run could record the relay's
// answer is the store's own: each of those batches is opened and found to
// hold exactly what the store holds.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vx/db/backup/device_renewal.hpp"
#include "vx/db/store/db.hpp"
#include "vx/sync/relay.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

// The error a run or an import ends with once the store took a new identity.
inline constexpr const char* kOlderCopyCode = "sync_older_copy";

struct OwnHistoryVerdict {
  bool copied = false;
  // The last own sequence the peer and the store are known to share.
  std::int64_t shared_seq = 0;
};

// What the peers were last found to hold of this computer's own id, from
// their sync_peers rows: the relay's head the last cloud run recorded, and
// the highest of every peer's (the relay's, and the vectors of the sync files
// imported from each computer); 0 without any.
struct RecordedOwnHeads {
  std::int64_t cloud = 0;
  std::int64_t any = 0;
};
SyncResult<RecordedOwnHeads> recorded_own_heads(vx::db::Db& db, const std::string& own);

// Whether a change set with vector `vv` holds nothing of this computer's own
// identity beyond what the peers were found to hold of it: only then may a
// file whose vector the store covers be passed over unread.
SyncResult<bool> own_entry_known(vx::db::Db& db, const VersionVector& vv);

// Whether every change of `own` in `bodies` with a sequence in (lo, hi] is
// held by the store (its cell stamped so or later), and, with `whole`, whether
// the store's own cells in that range are all among them with their stamps
// (a batch this computer cut itself carries each of them).
SyncResult<bool> own_changes_match(vx::db::Db& db, const std::string& own, std::span<const BatchPayload> bodies,
                                   std::int64_t lo, std::int64_t hi, bool whole);

// The relay's side, after the pull and before anything is pushed: `heads`
// are the relay's. Batches of `own` above the recorded head are listed and
// opened only when the relay's head passed that record.
SyncResult<OwnHistoryVerdict> check_own_history_on_relay(vx::db::Db& db, const Relay& relay, OrgKey key,
                                                         const VersionVector& heads, const std::string& own);

// The same check for a change set that arrives whole (a sync file): its
// vector's entry for `own` against the store's own last sequence, and its
// changes of `own` one chunk at a time (note_chunk). The shared sequence is
// the highest the peers were found to hold (recorded_own_heads), or 0: a
// file does not say which of its changes the clinic shares with this store.
class OwnHistoryInFile {
 public:
  OwnHistoryInFile(vx::db::Db& db, std::string own) : db_(db), own_(std::move(own)) {}
  // From the file's header; an error of the store's.
  SyncResult<void> note_header(const BatchHeader& header);
  SyncResult<void> note_chunk(const BatchPayload& body);
  // Whether the header's vector and the chunks so far need a look at the chunks at all.
  bool needs_chunks() const { return carries_own_ && !verdict_.copied; }
  const OwnHistoryVerdict& verdict() const { return verdict_; }

 private:
  vx::db::Db& db_;
  std::string own_;
  std::int64_t held_ = 0;
  bool carries_own_ = false;
  OwnHistoryVerdict verdict_;
};

// Renews the identity of a store found to be a copy, from the verdict's
// shared sequence.
SyncResult<vx::db::CopiedStoreRenewal> renew_copied_store(vx::db::Db& db, const OwnHistoryVerdict& verdict);

}  // namespace vx::sync
