-- A treasury's cloud balance changes only through treasury movements, as a
-- product's stock does (010). Devices never send a balance: each keeps its
-- own running figure and takes the cloud's when it pulls the treasury. So
-- the balance lives in data->'balance' here, kept across a device's upsert of
-- the treasury, and every newly inserted movement adds its signed amount.
--
-- A movement counts once: only its insert applies it (a re-sent movement
-- meets its row through on conflict, which is an update), never a tombstone,
-- never one the device marks as already counted (serverApplied true). Two
-- devices that executed the same shift transfer offline send two pairs of
-- movements with the same "pending-transfer-{id}" reference: only the first
-- of each kind counts.

create or replace function public.treasury_movement_signed(p_data jsonb) returns numeric
language sql immutable as $$
  select case
    when coalesce(jsonb_typeof(p_data -> 'amount'), '') <> 'number' then 0
    when coalesce(p_data ->> 'direction',
                  case when p_data ->> 'type' in ('deposit', 'transfer_in') then 'in' else 'out' end) = 'in'
      then (p_data ->> 'amount')::numeric
    else -(p_data ->> 'amount')::numeric
  end
$$;

create or replace function public.treasury_of_movement(p_data jsonb) returns bigint
language sql immutable as $$
  select case jsonb_typeof(p_data -> 'treasuryId')
    when 'number' then (p_data ->> 'treasuryId')::numeric::bigint
    when 'string' then case when p_data ->> 'treasuryId' ~ '^[0-9]{1,18}$' then (p_data ->> 'treasuryId')::bigint end
  end
$$;

-- True when the movement row adds to its treasury's balance.
create or replace function public.treasury_movement_counts(p_row public.treasury_movements) returns boolean
language sql stable as $$
  select p_row.deleted_at is null
    and coalesce(p_row.data ->> 'serverApplied', '') <> 'true'
    and public.treasury_of_movement(p_row.data) is not null
    and not (coalesce(p_row.data ->> 'referenceId', '') like 'pending-transfer-%' and exists (
      select 1 from public.treasury_movements earlier
      where earlier.tenant_id = p_row.tenant_id and earlier.id < p_row.id and earlier.deleted_at is null
        and earlier.data ->> 'referenceId' = p_row.data ->> 'referenceId'
        and earlier.data ->> 'type' is not distinct from p_row.data ->> 'type'
        and public.treasury_of_movement(earlier.data) = public.treasury_of_movement(p_row.data)))
$$;

create or replace function public.treasuries_keep_balance() returns trigger
language plpgsql as $$
declare
  opening numeric;
begin
  if tg_op = 'UPDATE' then
    if coalesce(current_setting('kaveno.balance_from_movement', true), '') <> 'on' then
      new.data := jsonb_set(new.data, '{balance}', coalesce(old.data -> 'balance', '0'::jsonb));
    end if;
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

drop trigger if exists treasuries_keep_balance on public.treasuries;
create trigger treasuries_keep_balance before insert or update on public.treasuries
  for each row execute function public.treasuries_keep_balance();

create or replace function public.apply_treasury_movement() returns trigger
language plpgsql as $$
declare
  change numeric;
begin
  if not public.treasury_movement_counts(new) then return null; end if;
  change := public.treasury_movement_signed(new.data);
  if change = 0 then return null; end if;
  perform set_config('kaveno.balance_from_movement', 'on', true);
  update public.treasuries
    set data = jsonb_set(data, '{balance}',
                         to_jsonb(coalesce((data ->> 'balance')::numeric, 0) + change))
  where tenant_id = new.tenant_id and local_id = public.treasury_of_movement(new.data);
  perform set_config('kaveno.balance_from_movement', 'off', true);
  return null;
end $$;

drop trigger if exists apply_treasury_movement on public.treasury_movements;
create trigger apply_treasury_movement after insert on public.treasury_movements
  for each row execute function public.apply_treasury_movement();
