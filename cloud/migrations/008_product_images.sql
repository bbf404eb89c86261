-- Product pictures are read by every device of a shop, including screens
-- that show them before anyone signs in, so objects of "product-images" are
-- publicly readable. Writes stay with the tenant_objects policy of
-- 006_storage.sql: only members of the tenant named by the first path segment.
grant usage on schema storage to anon;
grant select on storage.objects to anon;
drop policy if exists product_images_public_read on storage.objects;
create policy product_images_public_read on storage.objects for select to anon, authenticated
  using (bucket_id = 'product-images');
