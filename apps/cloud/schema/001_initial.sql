-- The service's first schema: accounts and their sign-in, organisations and
-- their devices, key escrow, doctors, the relay and diagnostic reports.
-- Times are milliseconds since 1970 (UTC) in bigint columns, as the wire has them.

CREATE TABLE accounts (
  id            bigserial PRIMARY KEY,
  user_id       text NOT NULL UNIQUE,
  email         text NOT NULL UNIQUE,      -- lower case
  password_hash text NOT NULL,             -- Argon2id PHC string
  created_ms    bigint NOT NULL
);

-- A clinic; bound to the one owner account that introduced it first.
CREATE TABLE organisations (
  id              text PRIMARY KEY,
  owner_id        bigint NOT NULL UNIQUE REFERENCES accounts (id),
  created_ms      bigint NOT NULL,
  next_seq        bigint NOT NULL DEFAULT 1,   -- the relay's next batch number
  wrapped_odk     text,                        -- standard base64, as the relay hands it out
  digest_ver      bigint NOT NULL DEFAULT 1,
  digest_key      text,
  digest_payload  text,
  digest_publishes bigint NOT NULL DEFAULT 0,
  issuer          text,
  latest_epoch    bigint,
  issuer_claims   bigint NOT NULL DEFAULT 0
);

CREATE TABLE factors (
  id            text PRIMARY KEY,
  account_id    bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  sealed_secret bytea NOT NULL,             -- sealed under the service's secret
  verified      boolean NOT NULL DEFAULT false,
  friendly_name text,
  created_ms    bigint NOT NULL
);
CREATE INDEX factors_account ON factors (account_id);

CREATE TABLE challenges (
  id         text PRIMARY KEY,
  factor_id  text NOT NULL REFERENCES factors (id) ON DELETE CASCADE,
  expires_ms bigint NOT NULL
);

-- Access and refresh tokens, kept only as their SHA-256.
CREATE TABLE sessions (
  token_hash bytea PRIMARY KEY,
  kind       text NOT NULL CHECK (kind IN ('access', 'refresh')),
  account_id bigint NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  aal2       boolean NOT NULL,
  expires_ms bigint NOT NULL
);
CREATE INDEX sessions_expiry ON sessions (expires_ms);

-- Failed sign-ins, by "account:<email>" and "address:<ip>", for throttling.
CREATE TABLE sign_in_failures (
  key   text NOT NULL,
  at_ms bigint NOT NULL
);
CREATE INDEX sign_in_failures_key ON sign_in_failures (key, at_ms);

CREATE TABLE devices (
  id         text PRIMARY KEY,
  public_key bytea NOT NULL CHECK (length(public_key) = 32),
  org_id     text NOT NULL REFERENCES organisations (id),
  name       text,
  created_ms bigint NOT NULL,
  revoked_ms bigint
);
CREATE INDEX devices_org ON devices (org_id);

-- Nonces of signed calls seen within the memory window: a second use is a replay.
CREATE TABLE nonces (
  nonce   text PRIMARY KEY,
  seen_ms bigint NOT NULL
);
CREATE INDEX nonces_seen ON nonces (seen_ms);

CREATE TABLE escrows (
  org_id       text PRIMARY KEY REFERENCES organisations (id),
  sealed_odk   bytea NOT NULL,              -- sealed under the service's secret, bound to the organisation
  wrapped_odk  bytea,
  recovery_gen bigint NOT NULL DEFAULT 1,
  set_at       bigint NOT NULL,
  releases     bigint NOT NULL DEFAULT 0
);

CREATE TABLE escrow_events (
  seq       bigserial PRIMARY KEY,
  org_id    text NOT NULL REFERENCES organisations (id),
  id        bigint NOT NULL,               -- numbered per organisation from 1
  at_ms     bigint NOT NULL,
  kind      text NOT NULL,
  who_email text NOT NULL,
  device_id text NOT NULL,
  ip        text NOT NULL,
  more      jsonb NOT NULL DEFAULT '{}',
  UNIQUE (org_id, id)
);

CREATE TABLE doctors (
  user_id       text PRIMARY KEY,
  org_id        text NOT NULL REFERENCES organisations (id),
  email         text NOT NULL UNIQUE,
  display_name  text,
  password_hash text NOT NULL,
  created_ms    bigint NOT NULL
);
CREATE INDEX doctors_org ON doctors (org_id);

-- The bodies behind storage addresses: batches, snapshots and files.
-- A name is a digest of the organisation, the kind and the id (the rows that
-- refer to it carry the organisation).
CREATE TABLE stored_objects (
  name       text PRIMARY KEY,
  body       bytea NOT NULL,
  created_ms bigint NOT NULL
);

CREATE TABLE batches (
  org_id      text NOT NULL REFERENCES organisations (id),
  seq         bigint NOT NULL,
  id          text NOT NULL,
  origin      text NOT NULL,
  from_seq    bigint NOT NULL,
  to_seq      bigint NOT NULL,
  created_at  bigint NOT NULL,
  max_hlc_ms  bigint NOT NULL,
  size        bigint NOT NULL,
  uploaded_by text NOT NULL,
  quarantined boolean NOT NULL,
  object      text NOT NULL REFERENCES stored_objects (name),
  PRIMARY KEY (org_id, seq),
  UNIQUE (org_id, id)
);

CREATE TABLE heads (
  org_id text NOT NULL REFERENCES organisations (id),
  origin text NOT NULL,
  head   bigint NOT NULL,
  PRIMARY KEY (org_id, origin)
);

CREATE TABLE snapshot_uploads (
  org_id text NOT NULL REFERENCES organisations (id),
  id     text NOT NULL,
  size   bigint NOT NULL,
  PRIMARY KEY (org_id, id)
);

-- The latest snapshot of each organisation.
CREATE TABLE snapshots (
  org_id     text PRIMARY KEY REFERENCES organisations (id),
  id         text NOT NULL,
  vv         jsonb NOT NULL,
  size       bigint NOT NULL,
  created_by text NOT NULL,
  created_at bigint NOT NULL
);

CREATE TABLE blobs (
  org_id    text NOT NULL REFERENCES organisations (id),
  key       text NOT NULL,
  size      bigint NOT NULL,
  committed boolean NOT NULL,
  PRIMARY KEY (org_id, key)
);

CREATE TABLE diag_reports (
  id           bigserial PRIMARY KEY,
  org_id       text NOT NULL REFERENCES organisations (id),
  device_id    text NOT NULL,
  content_type text NOT NULL,
  body         bytea NOT NULL,
  received_ms  bigint NOT NULL
);
