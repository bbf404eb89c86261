-- The shop's profile, filled in by the owner after sign-up.
alter table public.tenants add column if not exists phone text;
alter table public.tenants add column if not exists currency text;
alter table public.tenants add column if not exists store_type text;
alter table public.tenants add column if not exists onboarded_at timestamptz;

-- Members read their shop (tenants_read) and its owner or admins change it
-- (tenants_update), but only the profile: who owns the row and since when
-- is not theirs to rewrite. reset_at stays writable for
-- delete_my_tenant_data, which runs as the caller.
revoke update on public.tenants from authenticated;
grant update (name, phone, currency, store_type, onboarded_at, data, reset_at, updated_at)
  on public.tenants to authenticated;
