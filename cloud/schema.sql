-- VELMORA Finance: the cloud side of multi-device sync.
-- Run this once in the SQL editor of your own project. It is safe to run again.
-- Every row belongs to the signed-in user who wrote it; row-level security lets each user see
-- and write only their own rows, whatever the program sends.

-- The shared change log: one row per captured change, numbered by the service in the order
-- of insertion. A change uploaded twice (a reply lost after the insert committed) is ignored
-- through the unique change_uuid.
create table if not exists public.sync_changes (
    id bigint generated always as identity primary key,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    change_uuid text not null unique,
    device_uuid text not null,
    entity_table text not null,
    entity_id text not null,
    op text not null check (op in ('upsert', 'delete')),
    payload jsonb not null default '{}'::jsonb check (jsonb_typeof(payload) = 'object'),
    changed_at text not null,
    created_at timestamptz not null default now()
);
create index if not exists sync_changes_user_id_id on public.sync_changes (user_id, id);

-- A change row commits within 30 seconds of the start of its transaction, or not at all. The
-- program reads the log in id order, and an id taken by an insert that has not committed yet is
-- passed over; the program asks for such ids again for a minute after it passed them. An insert
-- that would commit later than that is refused here, and its device sends the same changes again
-- under new ids. (The start counts from the row's created_at when that lies earlier.)
create or replace function public.sync_changes_commit_in_time() returns trigger
    language plpgsql set search_path = '' as $$
begin
    if clock_timestamp() - least(new.created_at, transaction_timestamp()) > interval '30 seconds' then
        raise exception 'the change rows did not commit within 30 seconds; send them again';
    end if;
    return null;
end
$$;
drop trigger if exists sync_changes_commit_in_time on public.sync_changes;
create constraint trigger sync_changes_commit_in_time
    after insert on public.sync_changes deferrable initially deferred
    for each row execute function public.sync_changes_commit_in_time();

-- One row per device of an account, refreshed after every pull.
create table if not exists public.devices (
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    device_uuid text not null,
    name text not null default '',
    platform text not null default 'other' check (platform in ('macOS', 'Windows', 'other')),
    last_seen timestamptz not null default now(),
    primary key (user_id, device_uuid)
);

alter table public.sync_changes enable row level security;
alter table public.devices enable row level security;

-- Signed-in users only; the public key alone reaches nothing.
revoke all on public.sync_changes from anon, authenticated;
revoke all on public.devices from anon, authenticated;
-- The change log is append-only: read and add, never change or remove.
grant select, insert on public.sync_changes to authenticated;
grant select, insert, update, delete on public.devices to authenticated;

drop policy if exists sync_changes_select_own on public.sync_changes;
create policy sync_changes_select_own on public.sync_changes
    for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists sync_changes_insert_own on public.sync_changes;
create policy sync_changes_insert_own on public.sync_changes
    for insert to authenticated with check (user_id = (select auth.uid()));

drop policy if exists devices_select_own on public.devices;
create policy devices_select_own on public.devices
    for select to authenticated using (user_id = (select auth.uid()));
drop policy if exists devices_insert_own on public.devices;
create policy devices_insert_own on public.devices
    for insert to authenticated with check (user_id = (select auth.uid()));
drop policy if exists devices_update_own on public.devices;
create policy devices_update_own on public.devices
    for update to authenticated using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
drop policy if exists devices_delete_own on public.devices;
create policy devices_delete_own on public.devices
    for delete to authenticated using (user_id = (select auth.uid()));

-- New change rows are announced to the signed-in devices of their account (realtime applies
-- the select policy above to every notice).
do $$
begin
    if not exists (select 1 from pg_publication_tables
                   where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'sync_changes') then
        alter publication supabase_realtime add table public.sync_changes;
    end if;
end
$$;
