-- Who is present on which realtime channel, across server instances. Each
-- instance writes its own clients' entries and announces changes through
-- NOTIFY kaveno_presence; a newcomer's presence_state reads this table, so it
-- sees clients on every instance. An instance that stops without cleaning up
-- stops renewing its row in realtime.instances, and its entries are dropped
-- by the others after a while. Unlogged: after a crash there is nobody to be
-- present anyway. Not reachable by anon or authenticated.
create schema if not exists realtime;

create unlogged table if not exists realtime.instances (
  id text primary key,
  seen_at timestamptz not null default now()
);

create unlogged table if not exists realtime.presence (
  instance text not null references realtime.instances(id) on delete cascade,
  client_id bigint not null,
  topic text not null,
  key text not null,
  meta jsonb not null,
  primary key (instance, client_id, topic)
);
create index if not exists presence_topic on realtime.presence (topic);
