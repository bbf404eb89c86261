-- A pull reads rows after the cursor (synced_at, local_id). If one writer
-- stamped a row earlier but committed later than another, a reader could pass
-- it by and never see it. The per-tenant clock row is locked by the stamping
-- transaction until it commits, so the next writer of that tenant stamps only
-- after the previous stamps are visible, and stamps strictly increase per
-- tenant. The stamp is taken from the server's clock whatever the client sent.
create or replace function public.stamp_synced_at() returns trigger
language plpgsql security definer set search_path = public as $$
declare
  stamp timestamptz;
begin
  insert into public.sync_clock as c (tenant_id, last_stamp)
  values (new.tenant_id, clock_timestamp())
  on conflict (tenant_id) do update
    set last_stamp = greatest(clock_timestamp(), c.last_stamp + interval '1 microsecond')
  returning last_stamp into stamp;
  new.synced_at := stamp;
  return new;
end $$;

-- Changes are announced with a small payload; each server instance listens
-- and reads the row itself, under the subscriber's rights.
create or replace function public.notify_row_change() returns trigger
language plpgsql as $$
declare
  r record;
begin
  if tg_op = 'DELETE' then r := old; else r := new; end if;
  perform pg_notify('kaveno_changes', json_build_object(
    'table', tg_table_name, 'tenant_id', r.tenant_id, 'local_id', r.local_id,
    'op', tg_op)::text);
  return null;
end $$;

do $$
declare
  t text;
begin
  foreach t in array public.sync_table_names() loop
    execute format('drop trigger if exists stamp_synced_at on public.%I', t);
    execute format('create trigger stamp_synced_at before insert or update on public.%I
                      for each row execute function public.stamp_synced_at()', t);
    execute format('drop trigger if exists notify_row_change on public.%I', t);
    execute format('create trigger notify_row_change after insert or update or delete on public.%I
                      for each row execute function public.notify_row_change()', t);
  end loop;
end $$;
