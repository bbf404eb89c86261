-- A product's cloud stock changes only through inventory movements. Devices
-- push products with whatever stock they hold locally, which may miss other
-- devices' sales; letting such a push overwrite the stock would lose them.
-- So an update of an existing product keeps its stock unless the change comes
-- from apply_inventory_movement below; an insert takes the device's stock.
create or replace function public.products_keep_stock() returns trigger
language plpgsql as $$
begin
  if coalesce(current_setting('kaveno.stock_from_movement', true), '') <> 'on' then
    new.stock := old.stock;
  end if;
  return new;
end $$;

drop trigger if exists products_keep_stock on public.products;
create trigger products_keep_stock before update on public.products
  for each row execute function public.products_keep_stock();

-- A newly inserted movement adds its quantityChange to the product's stock,
-- unless the device says the cloud already counts it (serverApplied true) or
-- it arrives as a tombstone. Runs after insert only: a re-sent movement meets
-- its existing row through on conflict, which fires update triggers, so it
-- never counts twice. Concurrent movements serialise on the product row.
-- The update re-stamps the product's synced_at (trigger of 004), so pulls
-- and realtime carry the new stock to other devices.
create or replace function public.apply_inventory_movement() returns trigger
language plpgsql as $$
declare
  change numeric;
  product bigint;
begin
  if new.deleted_at is not null or coalesce(new.data ->> 'serverApplied', '') = 'true' then
    return null;
  end if;
  if coalesce(jsonb_typeof(new.data -> 'quantityChange'), '') <> 'number' then return null; end if;
  change := (new.data ->> 'quantityChange')::numeric;
  case jsonb_typeof(new.data -> 'productId')
    when 'number' then product := (new.data ->> 'productId')::numeric::bigint;
    when 'string' then
      if new.data ->> 'productId' !~ '^-?[0-9]+$' then return null; end if;
      product := (new.data ->> 'productId')::bigint;
    else return null;
  end case;
  if change = 0 then return null; end if;
  perform set_config('kaveno.stock_from_movement', 'on', true);
  update public.products set stock = stock + change
  where tenant_id = new.tenant_id and local_id = product;
  perform set_config('kaveno.stock_from_movement', 'off', true);
  return null;
end $$;

drop trigger if exists apply_inventory_movement on public.inventory_movements;
create trigger apply_inventory_movement after insert on public.inventory_movements
  for each row execute function public.apply_inventory_movement();

-- The device's product push leaves an existing row's stock alone, as above;
-- written out here too so the procedure does not depend on the trigger.
create or replace function public.upsert_product_data(
  p_tenant_id uuid, p_local_id bigint, p_data jsonb, p_stock numeric, p_synced_at timestamptz default null)
returns jsonb
language plpgsql security invoker set search_path = public as $$
begin
  if auth.uid() is null or not public.is_tenant_member(p_tenant_id) then
    raise exception 'permission denied for tenant %', p_tenant_id using errcode = '42501';
  end if;
  insert into public.products as p (tenant_id, local_id, data, stock, deleted_at)
  values (p_tenant_id, p_local_id, coalesce(p_data, '{}'::jsonb), coalesce(p_stock, 0), null)
  on conflict (tenant_id, local_id) do update
    set data = excluded.data, deleted_at = null;
  return jsonb_build_object('ok', true);
end $$;
