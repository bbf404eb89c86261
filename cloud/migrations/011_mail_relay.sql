-- What the mail relay needs to send outbox mail and to retry what failed:
-- the page the mailed link should open, the attempts so far and the last
-- error. Unsent mail stays here until it goes out or is given up.
alter table auth.outbox add column if not exists redirect_to text not null default '';
alter table auth.outbox add column if not exists attempts int not null default 0;
alter table auth.outbox add column if not exists last_attempt_at timestamptz;
alter table auth.outbox add column if not exists last_error text;
create index if not exists outbox_unsent on auth.outbox (id) where sent_at is null;
