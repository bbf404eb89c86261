-- When a refresh token was rotated, so a second program of the same device
-- that raced the first one with the same token can be told apart from a
-- stolen token replayed later.
alter table auth.refresh_tokens add column if not exists revoked_at timestamptz;
