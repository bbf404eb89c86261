-- The settings rows announce their changes like the envelope tables, so a
-- device watching "tenant:{id}:settings" hears another device's edit. They
-- have no local_id: settings is keyed by (id, tenant_id), tenant_settings by
-- tenant_id alone, and the announcement carries that key.
create or replace function public.notify_settings_change() returns trigger
language plpgsql as $$
declare
  r record;
  payload jsonb;
begin
  if tg_op = 'DELETE' then r := old; else r := new; end if;
  payload := jsonb_build_object('table', tg_table_name, 'tenant_id', r.tenant_id, 'op', tg_op);
  if tg_table_name = 'settings' then
    payload := payload || jsonb_build_object('id', r.id);
  end if;
  perform pg_notify('kaveno_changes', payload::text);
  return null;
end $$;

drop trigger if exists notify_row_change on public.settings;
create trigger notify_row_change after insert or update or delete on public.settings
  for each row execute function public.notify_settings_change();
drop trigger if exists notify_row_change on public.tenant_settings;
create trigger notify_row_change after insert or update or delete on public.tenant_settings
  for each row execute function public.notify_settings_change();
