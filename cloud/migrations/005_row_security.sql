-- Tenant isolation is enforced by PostgreSQL itself: the server switches to
-- anon or authenticated for every request, and these policies decide.
grant usage on schema public to anon, authenticated;

do $$
declare
  t text;
begin
  foreach t in array public.sync_table_names() || array['settings', 'tenant_settings', 'audit_logs'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
    execute format('drop policy if exists tenant_members on public.%I', t);
    execute format('create policy tenant_members on public.%I for all to authenticated
                      using (tenant_id = any ((select public.my_tenant_ids())::uuid[]))
                      with check (tenant_id = any ((select public.my_tenant_ids())::uuid[]))', t);
  end loop;
end $$;
grant usage on all sequences in schema public to authenticated;

alter table public.tenants enable row level security;
grant select, insert, update on public.tenants to authenticated;
drop policy if exists tenants_read on public.tenants;
create policy tenants_read on public.tenants for select to authenticated
  using (public.is_tenant_member(id) or owner_id = auth.uid());
drop policy if exists tenants_create on public.tenants;
create policy tenants_create on public.tenants for insert to authenticated
  with check (owner_id = auth.uid());
drop policy if exists tenants_update on public.tenants;
create policy tenants_update on public.tenants for update to authenticated
  using (public.is_tenant_admin(id)) with check (public.is_tenant_admin(id));

alter table public.store_users enable row level security;
grant select, insert, update, delete on public.store_users to authenticated;
drop policy if exists store_users_read on public.store_users;
create policy store_users_read on public.store_users for select to authenticated
  using (auth_user_id = auth.uid() or public.is_tenant_member(tenant_id));
drop policy if exists store_users_manage on public.store_users;
create policy store_users_manage on public.store_users for all to authenticated
  using (public.is_tenant_admin(tenant_id)) with check (public.is_tenant_admin(tenant_id));

-- Error reports may come before the user belongs to a tenant; they are never
-- read back through the REST surface.
alter table public.client_errors enable row level security;
grant insert on public.client_errors to anon, authenticated;
grant usage on sequence public.client_errors_id_seq to anon, authenticated;
drop policy if exists client_errors_write on public.client_errors;
create policy client_errors_write on public.client_errors for insert to anon, authenticated
  with check (tenant_id is null or public.is_tenant_member(tenant_id));

alter table public.exchange_rates_cache enable row level security;
grant select on public.exchange_rates_cache to anon, authenticated;
drop policy if exists exchange_rates_read on public.exchange_rates_cache;
create policy exchange_rates_read on public.exchange_rates_cache for select using (true);

alter table public.admin_splash_settings enable row level security;
grant select on public.admin_splash_settings to anon, authenticated;
drop policy if exists splash_read on public.admin_splash_settings;
create policy splash_read on public.admin_splash_settings for select using (true);

alter table public.sync_clock enable row level security;
