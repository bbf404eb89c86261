-- Accounts live in their own schema so that the REST surface, which only
-- exposes public, can never read password hashes or session tokens.
create schema if not exists auth;

-- The caller's identity as set by the server for the current transaction.
create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  email text not null unique,
  encrypted_password text,
  email_confirmed_at timestamptz,
  new_email text,
  raw_user_meta_data jsonb not null default '{}',
  raw_app_meta_data jsonb not null default '{"provider":"email","providers":["email"]}',
  last_sign_in_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users(id) on delete cascade,
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);

-- Only a hash of each refresh token is kept; a stolen table does not yield
-- usable tokens.
create table if not exists auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions(id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);

-- One-time tokens sent by mail (confirmation, recovery, magic link, invite,
-- e-mail change); only the hash is stored.
create table if not exists auth.one_time_tokens (
  token_hash text primary key,
  user_id uuid not null references auth.users(id) on delete cascade,
  kind text not null,
  code_challenge text,
  expires_at timestamptz not null,
  used_at timestamptz
);

-- PKCE: an auth code handed back after a verified link, exchanged later for
-- a session by the client that holds the code verifier.
create table if not exists auth.flow_states (
  auth_code text primary key,
  user_id uuid not null references auth.users(id) on delete cascade,
  code_challenge text not null,
  created_at timestamptz not null default now(),
  used_at timestamptz
);

-- Mail waits here when no relay is configured, so tests and operators can
-- read what would have been sent.
create table if not exists auth.outbox (
  id bigserial primary key,
  recipient text not null,
  kind text not null,
  token text not null,
  token_hash text not null,
  created_at timestamptz not null default now(),
  sent_at timestamptz
);

revoke all on schema auth from public;
grant usage on schema auth to anon, authenticated;
grant execute on function auth.jwt(), auth.uid() to anon, authenticated;
