-- The address each failed sign-in of an account came from, so an account's
-- lock can hold the failing addresses back and not its owner elsewhere.
ALTER TABLE sign_in_failures ADD COLUMN address text;

-- The time step of the code a factor last accepted: a code works once.
ALTER TABLE factors ADD COLUMN last_step bigint;
