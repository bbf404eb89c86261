-- Run once per cluster as a superuser before the first server start (a hosted
-- instance already has anon and authenticated). The server's own login must
-- not bypass row security; it may switch into anon and authenticated.
--   psql -v server_role=kaveno -f bootstrap_roles.sql
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
end $$;
grant anon, authenticated to :"server_role";
