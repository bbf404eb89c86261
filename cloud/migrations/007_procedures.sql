-- Remote procedures the desktop program calls through /rest/v1/rpc/{name}.
--
-- Both run as security invoker: the server has already switched to the
-- caller's role with the caller's claims, so the row policies of
-- 005_row_security.sql keep applying to every statement inside them. The
-- explicit membership and role checks below are there to give the client the
-- error message it recognises, not to replace row security.

-- A product pushed by a device. p_synced_at is accepted because the client
-- sends it, but it is ignored: synced_at is stamped by the trigger of
-- 004_sync_stamping.sql so that stamps follow commit order for pulls.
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
    set data = excluded.data, stock = excluded.stock, deleted_at = null;
  return jsonb_build_object('ok', true);
end $$;

-- "Reset my shop": removes every synchronised row of the caller's tenant so
-- devices start again from an empty cloud copy. Memberships, the tenant row
-- and accounts stay so the same people can push again. reset_at tells other
-- devices that their local copies are stale.
create or replace function public.delete_my_tenant_data()
returns jsonb
language plpgsql security invoker set search_path = public as $$
declare
  v_tenant uuid;
  v_role text;
  v_reset timestamptz;
  t text;
begin
  -- A user normally belongs to one shop; should there be several, the
  -- oldest membership is the one the client treats as current.
  select s.tenant_id, s.role into v_tenant, v_role
  from public.store_users s
  where s.auth_user_id = auth.uid() and s.is_active
  order by s.created_at, s.id
  limit 1;
  if v_tenant is null then
    raise exception 'no tenant for this user' using errcode = 'P0001';
  end if;
  if v_role not in ('owner', 'admin') then
    raise exception 'insufficient privileges: only an owner or admin may reset the shop'
      using errcode = '42501';
  end if;
  foreach t in array public.sync_table_names() || array['settings', 'tenant_settings'] loop
    execute format('delete from public.%I where tenant_id = $1', t) using v_tenant;
  end loop;
  v_reset := now();
  update public.tenants set reset_at = v_reset, updated_at = v_reset where id = v_tenant;
  return jsonb_build_object('ok', true, 'reset_at', v_reset);
end $$;

revoke all on function public.upsert_product_data(uuid, bigint, jsonb, numeric, timestamptz) from public;
revoke all on function public.delete_my_tenant_data() from public;
grant execute on function public.upsert_product_data(uuid, bigint, jsonb, numeric, timestamptz) to authenticated;
grant execute on function public.delete_my_tenant_data() to authenticated;
