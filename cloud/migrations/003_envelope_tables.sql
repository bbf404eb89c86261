-- One envelope table per synchronised local table, named by the client's
-- camelCase -> snake_case rule (tasks -> sync_tasks).
create table if not exists public.sync_clock (
  tenant_id uuid primary key,
  last_stamp timestamptz not null
);

create or replace function public.sync_table_names() returns text[]
language sql immutable as $$
  select array['products', 'categories', 'sales', 'purchases', 'expenses', 'returns',
    'purchase_returns', 'deliveries', 'parties', 'party_groups', 'party_group_members',
    'party_bank_accounts', 'party_contacts', 'party_documents', 'customer_payments',
    'supplier_payments', 'warehouses', 'warehouse_transfers', 'warehouse_expenses',
    'inventory_movements', 'inventory_counts', 'inventory_count_items', 'pending_transfers',
    'roles', 'staff', 'services', 'work_orders', 'shifts', 'shift_cash_movements',
    'treasuries', 'treasury_movements', 'staff_payments', 'loyalty_redemptions',
    'customer_tasks', 'sync_tasks', 'partners', 'partner_transactions',
    'profit_distributions', 'partner_ownership_events', 'fixed_assets', 'equity_entries',
    'product_variants', 'product_attributes', 'cash_sessions', 'markdown_campaigns',
    'branches', 'b2b_item_map']
$$;

do $$
declare
  t text;
begin
  foreach t in array public.sync_table_names() loop
    execute format('create table if not exists public.%I (
        id bigserial primary key,
        tenant_id uuid not null references public.tenants(id) on delete cascade,
        local_id bigint not null,
        data jsonb not null default ''{}'',
        deleted_at timestamptz,
        synced_at timestamptz not null default now(),
        unique (tenant_id, local_id))', t);
    execute format('create index if not exists %I on public.%I (tenant_id, synced_at, local_id)',
                   t || '_pull_cursor', t);
  end loop;
end $$;

alter table public.products add column if not exists stock numeric not null default 0;
alter table public.sales add column if not exists sale_date timestamptz;
alter table public.expenses add column if not exists expense_date timestamptz;
alter table public.purchases add column if not exists purchase_date timestamptz;
alter table public.warehouse_transfers add column if not exists transfer_date timestamptz;
alter table public.warehouse_expenses add column if not exists expense_date timestamptz;
alter table public.inventory_movements add column if not exists movement_date timestamptz;
