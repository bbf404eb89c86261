-- Who may write a shop's memberships through REST, said the way the member
-- procedures say it: update_store_member (014) and the invite-member and
-- remove-member functions.
--  * The owner's row cannot change, and nobody is made owner: the owner's
--    membership comes only from opening the shop (tenants_add_owner, and
--    auth.open_shop_for_new_account at sign-up), which run as the server's
--    login and so are not bound by these policies.
--  * The shop's owner and admins manage every other row, other admins' too:
--    update_store_member lets them change any non-owner member's role (staff,
--    manager, admin), branch and active flag, remove-member removes any
--    non-owner member but never the caller.
--  * Staff and managers write no memberships.
-- One policy per command: permissive policies of one command are OR'ed, each
-- one's USING with every one's WITH CHECK, so a second update policy would
-- let a row pass under one and be rewritten under the other.
drop policy if exists store_users_manage on public.store_users;

drop policy if exists store_users_add on public.store_users;
create policy store_users_add on public.store_users for insert to authenticated
  with check (role <> 'owner' and public.is_tenant_admin(tenant_id));

drop policy if exists store_users_change on public.store_users;
create policy store_users_change on public.store_users for update to authenticated
  using (role <> 'owner' and public.is_tenant_admin(tenant_id))
  with check (role <> 'owner' and public.is_tenant_admin(tenant_id));

drop policy if exists store_users_remove on public.store_users;
create policy store_users_remove on public.store_users for delete to authenticated
  using (role <> 'owner' and auth_user_id <> auth.uid() and public.is_tenant_admin(tenant_id));

-- Functions are executable by PUBLIC when created, which made every one of
-- public callable as /rest/v1/rpc/{name}. Trigger functions are not
-- procedures: PostgreSQL checks EXECUTE on them only when a trigger is
-- created, never when it fires, so nobody but their owner needs it.
do $$
declare
  f regprocedure;
begin
  for f in select p.oid from pg_proc p
           where p.pronamespace = 'public'::regnamespace and p.prorettype = 'trigger'::regtype loop
    execute format('revoke execute on function %s from public, anon, authenticated', f);
  end loop;
end $$;

-- The helpers the row policies, triggers and procedures call run as the
-- caller, so signed-in callers keep them; they show nothing the caller may
-- not read anyway. Anonymous callers need only is_tenant_member (the
-- client_errors policy, realtime joins) and lose the rest.
revoke execute on function public.is_tenant_admin(uuid), public.my_tenant_ids(), public.sync_table_names(),
  public.treasury_movement_signed(jsonb), public.treasury_of_movement(jsonb),
  public.treasury_movement_counts(public.treasury_movements), public.record_time(jsonb)
  from public, anon;
grant execute on function public.is_tenant_admin(uuid), public.my_tenant_ids(), public.sync_table_names(),
  public.treasury_movement_signed(jsonb), public.treasury_of_movement(jsonb),
  public.treasury_movement_counts(public.treasury_movements), public.record_time(jsonb)
  to authenticated;
