-- A treasury's own fields follow its newest edit, as on the devices: a
-- device that was offline may push its copy after another device pushed a
-- newer one, and the older copy must not replace it. The edit time is the
-- record's updatedAt (ISO text or milliseconds since 1970); a copy whose time
-- cannot be read, a tombstone, and an undelete are taken as they arrive.
-- The balance is not part of this: only movements change it (016).

create or replace function public.record_time(p_value jsonb) returns timestamptz
language plpgsql stable as $$
declare
  t text;
begin
  case jsonb_typeof(p_value)
    when 'number' then
      return to_timestamp((p_value #>> '{}')::numeric / 1000);
    when 'string' then
      t := p_value #>> '{}';
      if t !~ '^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2})?(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?$' then
        return null;
      end if;
      if t !~ '(Z|[+-]\d{2}:\d{2})$' then
        t := t || case when position('T' in t) > 0 then 'Z' else 'T00:00Z' end;
      end if;
      return t::timestamptz;
    else
      return null;
  end case;
exception when others then
  return null;
end $$;

create or replace function public.treasuries_keep_balance() returns trigger
language plpgsql as $$
declare
  opening numeric;
begin
  if tg_op = 'UPDATE' then
    if coalesce(current_setting('kaveno.balance_from_movement', true), '') = 'on' then
      return new;
    end if;
    if old.deleted_at is null and new.deleted_at is null
       and public.record_time(old.data -> 'updatedAt') > public.record_time(new.data -> 'updatedAt') then
      return null;  -- the stored copy is newer: keep it as it is
    end if;
    new.data := jsonb_set(new.data, '{balance}', coalesce(old.data -> 'balance', '0'::jsonb));
    return new;
  end if;
  -- A treasury arriving after some of its movements starts at their sum.
  select coalesce(sum(public.treasury_movement_signed(m.data)), 0) into opening
  from public.treasury_movements m
  where m.tenant_id = new.tenant_id and public.treasury_of_movement(m.data) = new.local_id
    and public.treasury_movement_counts(m);
  new.data := jsonb_set(new.data, '{balance}', to_jsonb(opening));
  return new;
end $$;
