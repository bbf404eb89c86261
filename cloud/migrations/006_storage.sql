create schema if not exists storage;

create table if not exists storage.buckets (
  id text primary key,
  public boolean not null default false
);
insert into storage.buckets (id) values ('backups'), ('party-documents'), ('product-images')
  on conflict do nothing;

create table if not exists storage.objects (
  bucket_id text not null references storage.buckets(id),
  name text not null,
  content bytea not null,
  content_type text not null default 'application/octet-stream',
  owner uuid default auth.uid(),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  primary key (bucket_id, name)
);

-- The first path segment is the tenant id; only that tenant's members may
-- touch the object.
create or replace function storage.object_tenant(name text) returns uuid
language sql immutable as $$
  select case when split_part(name, '/', 1) ~ '^[0-9a-fA-F-]{36}$'
              then split_part(name, '/', 1)::uuid end
$$;

grant usage on schema storage to authenticated;
grant select, insert, update, delete on storage.objects to authenticated;
grant select on storage.buckets to authenticated;
grant execute on function storage.object_tenant(text) to authenticated;
alter table storage.objects enable row level security;
drop policy if exists tenant_objects on storage.objects;
create policy tenant_objects on storage.objects for all to authenticated
  using (public.is_tenant_member(storage.object_tenant(name)))
  with check (public.is_tenant_member(storage.object_tenant(name)));
