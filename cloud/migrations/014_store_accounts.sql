-- Shop accounts: the shop a new account opens at sign-up, members managed by
-- the shop's owner or admins, and mail whose words are written by the server
-- (welcome mail) rather than by the relay.

-- Mail with its own subject and body; the relay words the other kinds itself.
alter table auth.outbox add column if not exists subject text;
alter table auth.outbox add column if not exists body text;

-- A sign-up that names a business (or its owner) opens that shop: a tenant
-- owned by the new account and the owner's membership. Called by the sign-up
-- handler as the server's login, never over REST (it is in the auth schema).
-- An account that already belongs to a shop (made by an invitation) or owns
-- one (a repeated sign-up before confirming) gets nothing, so each account
-- opens at most one shop. Returns the new tenant, or null.
create or replace function auth.open_shop_for_new_account(p_user uuid, p_email text, p_meta jsonb)
returns uuid
language plpgsql set search_path = public as $$
declare
  v_tenant uuid;
  v_name text;
begin
  if not (coalesce(p_meta, '{}'::jsonb) ? 'business_name' or coalesce(p_meta, '{}'::jsonb) ? 'full_name') then
    return null;
  end if;
  -- Two sign-ups of one address at the same moment wait for each other here.
  perform 1 from auth.users where id = p_user for update;
  if exists (select 1 from public.store_users where auth_user_id = p_user)
     or exists (select 1 from public.tenants where owner_id = p_user) then
    return null;
  end if;
  v_name := coalesce(nullif(btrim(p_meta ->> 'business_name'), ''), nullif(btrim(p_meta ->> 'full_name'), ''),
                     split_part(p_email, '@', 1));
  insert into public.tenants (name, owner_id) values (v_name, p_user) returning id into v_tenant;
  -- tenants_add_owner has made the owner row already, but without name and
  -- address: it takes them from the caller's claims, which a sign-up has not.
  insert into public.store_users (tenant_id, auth_user_id, role, name, email)
  values (v_tenant, p_user, 'owner', coalesce(btrim(p_meta ->> 'full_name'), ''), p_email)
  on conflict (tenant_id, auth_user_id) do update
    set role = 'owner', name = excluded.name, email = excluded.email, updated_at = now();
  return v_tenant;
end $$;
revoke all on function auth.open_shop_for_new_account(uuid, text, jsonb) from public;

-- Changes a member of the caller's shop: role, branch, active. Only the
-- fields passed change; p_clear_branch takes the member off any branch.
-- Security invoker, as the other procedures: row security still decides,
-- the checks below give the client a message it can tell apart.
create or replace function public.update_store_member(
  p_member_id bigint, p_role text default null, p_branch_local_id bigint default null,
  p_clear_branch boolean default false, p_is_active boolean default null)
returns jsonb
language plpgsql security invoker set search_path = public as $$
declare
  v_member public.store_users;
begin
  select * into v_member from public.store_users where id = p_member_id;
  if v_member.id is null or not public.is_tenant_admin(v_member.tenant_id) then
    raise exception 'forbidden: only an owner or admin of the shop may change its members'
      using errcode = '42501';
  end if;
  if v_member.role = 'owner' then
    raise exception 'the owner''s membership cannot be changed' using errcode = 'P0001';
  end if;
  if p_role is not null and p_role not in ('staff', 'manager', 'admin') then
    raise exception 'invalid role: %', p_role using errcode = '22023',
      hint = 'a member is staff, manager or admin';
  end if;
  update public.store_users
  set role = coalesce(p_role, role),
      branch_local_id = case when coalesce(p_clear_branch, false) then null
                             else coalesce(p_branch_local_id, branch_local_id) end,
      is_active = coalesce(p_is_active, is_active),
      updated_at = now()
  where id = p_member_id
  returning * into v_member;
  return to_jsonb(v_member);
end $$;

revoke all on function public.update_store_member(bigint, text, bigint, boolean, boolean) from public;
grant execute on function public.update_store_member(bigint, text, bigint, boolean, boolean) to authenticated;
