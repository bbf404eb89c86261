create table if not exists public.tenants (
  id uuid primary key default gen_random_uuid(),
  name text not null default '',
  owner_id uuid default auth.uid(),
  data jsonb not null default '{}',
  reset_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table if not exists public.store_users (
  id bigserial primary key,
  tenant_id uuid not null references public.tenants(id) on delete cascade,
  auth_user_id uuid not null,
  name text not null default '',
  email text,
  role text not null default 'staff' check (role in ('owner', 'admin', 'manager', 'staff')),
  branch_local_id bigint,
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (tenant_id, auth_user_id)
);
create index if not exists store_users_user on public.store_users (auth_user_id);

-- Membership checks run inside row policies; as security definer they read
-- store_users without recursing into store_users' own policy.
create or replace function public.is_tenant_member(t uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select exists (select 1 from public.store_users s
                 where s.tenant_id = t and s.auth_user_id = auth.uid() and s.is_active)
$$;

create or replace function public.is_tenant_admin(t uuid) returns boolean
language sql stable security definer set search_path = public as $$
  select exists (select 1 from public.store_users s
                 where s.tenant_id = t and s.auth_user_id = auth.uid() and s.is_active
                   and s.role in ('owner', 'admin'))
$$;

-- The caller's tenants as one array. Policies call it inside a scalar
-- sub-select so PostgreSQL evaluates it once per statement, not once per row;
-- a paged pull then costs the same as without row security.
create or replace function public.my_tenant_ids() returns uuid[]
language sql stable security definer set search_path = public as $$
  select coalesce(array_agg(s.tenant_id), '{}') from public.store_users s
  where s.auth_user_id = auth.uid() and s.is_active
$$;

-- Whoever creates a tenant becomes its owner member, so the first device can
-- write into the tenant it just made.
create or replace function public.tenants_add_owner() returns trigger
language plpgsql security definer set search_path = public as $$
begin
  if new.owner_id is not null then
    insert into public.store_users (tenant_id, auth_user_id, role, email)
    values (new.id, new.owner_id, 'owner', auth.jwt() ->> 'email')
    on conflict (tenant_id, auth_user_id) do nothing;
  end if;
  return new;
end $$;

drop trigger if exists tenants_add_owner on public.tenants;
create trigger tenants_add_owner after insert on public.tenants
  for each row execute function public.tenants_add_owner();

create table if not exists public.settings (
  id text not null,
  tenant_id uuid not null references public.tenants(id) on delete cascade,
  extra jsonb not null default '{}',
  updated_at timestamptz not null default now(),
  primary key (id, tenant_id)
);

create table if not exists public.tenant_settings (
  tenant_id uuid primary key references public.tenants(id) on delete cascade,
  data jsonb not null default '{}',
  updated_at timestamptz not null default now()
);

create table if not exists public.audit_logs (
  id bigserial primary key,
  tenant_id uuid not null references public.tenants(id) on delete cascade,
  user_id uuid default auth.uid(),
  device_id text,
  action text,
  entity_type text,
  entity_id text,
  user_name text,
  details text,
  created_at timestamptz not null default now()
);
create index if not exists audit_logs_tenant on public.audit_logs (tenant_id, created_at);

create table if not exists public.client_errors (
  id bigserial primary key,
  tenant_id uuid,
  user_id uuid default auth.uid(),
  message text check (length(message) <= 1000),
  stack text check (length(stack) <= 4000),
  context text check (length(context) <= 250),
  user_agent text check (length(user_agent) <= 400),
  app_version text,
  created_at timestamptz not null default now()
);

create table if not exists public.exchange_rates_cache (
  type text not null,
  lang text not null default '',
  data jsonb not null default '{}',
  fetched_at timestamptz not null default now(),
  primary key (type, lang)
);

create table if not exists public.admin_splash_settings (
  id bigserial primary key,
  data jsonb not null default '{}',
  updated_at timestamptz not null default now()
);
