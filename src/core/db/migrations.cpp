#include "core/db/migrations.h"

// These texts are checksummed by the migration bookkeeping of every database that has run
// them: once released, not a byte may change (comments and white space included). Schema
// changes come as new versions.

namespace velmora::db {

const std::string_view MIGRATION_SQL =
    R"sql(-- Creates only what is missing; running it again changes nothing.

CREATE TABLE IF NOT EXISTS settings (
	key TEXT PRIMARY KEY,
	value TEXT NOT NULL,
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS expense_categories (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	name TEXT NOT NULL UNIQUE,
	kind TEXT NOT NULL DEFAULT 'variable' CHECK (kind IN ('fixed', 'variable')),
	is_system INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS products (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	product_id TEXT NOT NULL DEFAULT '',
	sku TEXT NOT NULL DEFAULT '',
	name TEXT NOT NULL,
	category TEXT NOT NULL DEFAULT '',
	variation TEXT NOT NULL DEFAULT '',
	size TEXT NOT NULL DEFAULT '',
	color TEXT NOT NULL DEFAULT '',
	price INTEGER NOT NULL DEFAULT 0,
	image_path TEXT NOT NULL DEFAULT '',
	memo TEXT NOT NULL DEFAULT '',
	sale_start_date TEXT,
	sale_end_date TEXT,
	is_active INTEGER NOT NULL DEFAULT 1,
	archived_at TEXT,
	cost_method TEXT NOT NULL DEFAULT 'per_unit' CHECK (cost_method IN ('per_unit', 'weighted', 'both')),
	break_even_initial_cost INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS product_cost_items (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
	label TEXT NOT NULL,
	unit_amount INTEGER NOT NULL DEFAULT 0,
	sort_order INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS production_batches (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
	batch_name TEXT NOT NULL,
	quantity INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),
	note TEXT NOT NULL DEFAULT '',
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS batch_cost_items (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	batch_id INTEGER NOT NULL REFERENCES production_batches(id) ON DELETE CASCADE,
	label TEXT NOT NULL,
	amount INTEGER NOT NULL DEFAULT 0,
	sort_order INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS orders (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	order_number TEXT NOT NULL UNIQUE,
	order_date TEXT NOT NULL,
	status TEXT NOT NULL DEFAULT 'paid' CHECK (status IN ('pending', 'paid', 'refunded', 'cancelled')),
	channel TEXT NOT NULL DEFAULT 'Shopify',
	payment_method TEXT NOT NULL DEFAULT '',
	customer_name TEXT NOT NULL DEFAULT '',
	shipping_income INTEGER NOT NULL DEFAULT 0,
	discount INTEGER NOT NULL DEFAULT 0,
	payment_fee INTEGER NOT NULL DEFAULT 0,
	memo TEXT NOT NULL DEFAULT '',
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS order_items (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
	product_id INTEGER NOT NULL REFERENCES products(id),
	variant TEXT NOT NULL DEFAULT '',
	quantity INTEGER NOT NULL DEFAULT 1 CHECK (quantity > 0),
	unit_price INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS expenses (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	expense_date TEXT NOT NULL,
	amount INTEGER NOT NULL DEFAULT 0,
	category_id INTEGER REFERENCES expense_categories(id) ON DELETE SET NULL,
	payee TEXT NOT NULL DEFAULT '',
	payment_method TEXT NOT NULL DEFAULT '',
	product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
	batch_id INTEGER REFERENCES production_batches(id) ON DELETE SET NULL,
	is_common INTEGER NOT NULL DEFAULT 0,
	allocation_method TEXT NOT NULL DEFAULT 'none' CHECK (allocation_method IN ('revenue', 'quantity', 'manual', 'none')),
	allocation_ratios TEXT NOT NULL DEFAULT '{}',
	receipt_path TEXT NOT NULL DEFAULT '',
	memo TEXT NOT NULL DEFAULT '',
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS inventory_entries (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	product_id INTEGER NOT NULL REFERENCES products(id),
	entry_date TEXT NOT NULL,
	type TEXT NOT NULL CHECK (type IN ('in', 'return', 'damage', 'sample', 'adjustment')),
	quantity INTEGER NOT NULL,
	note TEXT NOT NULL DEFAULT '',
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS audit_log (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	entity TEXT NOT NULL,
	entity_id INTEGER NOT NULL,
	action TEXT NOT NULL,
	payload TEXT NOT NULL DEFAULT '{}',
	created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS backups (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	file_name TEXT NOT NULL,
	file_path TEXT NOT NULL,
	kind TEXT NOT NULL DEFAULT 'db',
	size INTEGER NOT NULL DEFAULT 0,
	created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_order_items_product ON order_items(product_id);
CREATE INDEX IF NOT EXISTS idx_orders_date ON orders(order_date);
CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(expense_date);
CREATE INDEX IF NOT EXISTS idx_expenses_category ON expenses(category_id);
CREATE INDEX IF NOT EXISTS idx_inventory_product ON inventory_entries(product_id);
CREATE INDEX IF NOT EXISTS idx_batches_product ON production_batches(product_id);

-- The order's discount, shipping and fee repeat on all its lines.
CREATE VIEW IF NOT EXISTS sales AS
SELECT
	oi.id AS id, o.id AS order_id, o.order_date AS date, o.order_number AS order_number,
	oi.product_id AS product_id, oi.quantity AS quantity, oi.unit_price AS unit_price,
	oi.quantity * oi.unit_price AS line_subtotal, o.discount AS order_discount,
	o.shipping_income AS shipping_income, o.payment_fee AS payment_fee, o.channel AS channel,
	o.payment_method AS payment_method, o.customer_name AS customer_name, o.status AS status,
	o.memo AS memo
FROM order_items oi
JOIN orders o ON o.id = oi.order_id;

INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES
	('商品仕入', 'variable', 1),
	('製造', 'variable', 1),
	('印刷', 'variable', 1),
	('刺繍', 'variable', 1),
	('タグ', 'variable', 1),
	('梱包材', 'variable', 1),
	('送料', 'variable', 1),
	('広告', 'variable', 1),
	('SNS', 'variable', 1),
	('Shopify', 'fixed', 1),
	('ドメイン', 'fixed', 1),
	('サーバー', 'fixed', 1),
	('ソフトウェア', 'fixed', 1),
	('撮影', 'variable', 1),
	('カメラ', 'fixed', 1),
	('機材', 'fixed', 1),
	('交通費', 'variable', 1),
	('外注費', 'variable', 1),
	('その他', 'variable', 1);
)sql";

const std::string_view SYNC_MIGRATION_SQL =
    R"sql(-- Version 2: one data set shared by the devices of an account, plus the owner's draws.
-- Applied right after version 1. It never deletes a user's row: a database used under
-- version 1 keeps every row and its id; only the expense categories are renumbered.

)sql"
    R"sql(-- 1. Synchronisation state.
-- This text must not run twice: a database that already has the tables below but no record
-- of this version is refused rather than rebuilt.
CREATE TEMP TABLE v2_guard (found INTEGER NOT NULL);
CREATE TEMP TRIGGER v2_guard_refuse BEFORE INSERT ON v2_guard WHEN NEW.found > 0
BEGIN
	SELECT RAISE(ABORT, 'migration 2 refused: the database already holds the sync tables but no record of migration 2');
END;
INSERT INTO v2_guard (found)
SELECT count(*) FROM sqlite_master WHERE type = 'table'
	AND name IN ('sync_meta', 'sync_outbox', 'sync_applied', 'sync_tombstones', 'draws', 'shared_settings');
DROP TABLE v2_guard;

CREATE TABLE IF NOT EXISTS sync_meta (
	key TEXT PRIMARY KEY,
	value TEXT NOT NULL DEFAULT ''
);

)sql"
    R"sql(-- 2. Change log.
CREATE TABLE IF NOT EXISTS sync_outbox (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	change_uuid TEXT NOT NULL,
	entity_table TEXT NOT NULL,
	entity_id TEXT NOT NULL,
	op TEXT NOT NULL CHECK (op IN ('upsert', 'delete')),
	payload TEXT NOT NULL DEFAULT '{}',
	changed_at TEXT NOT NULL,
	device_uuid TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sync_outbox_pending ON sync_outbox(id);

CREATE TABLE IF NOT EXISTS sync_applied (
	change_uuid TEXT PRIMARY KEY,
	applied_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_tombstones (
	entity_table TEXT NOT NULL,
	entity_id TEXT NOT NULL,
	changed_at TEXT NOT NULL,
	PRIMARY KEY (entity_table, entity_id)
);

)sql"
    R"sql(-- 3. Owner's draws and shared settings.
CREATE TABLE IF NOT EXISTS draws (
	id INTEGER PRIMARY KEY AUTOINCREMENT,
	draw_date TEXT NOT NULL,
	kind TEXT NOT NULL DEFAULT 'draw' CHECK (kind IN ('draw', 'repay')),
	amount INTEGER NOT NULL DEFAULT 0 CHECK (amount >= 0),
	method TEXT NOT NULL DEFAULT '',
	note TEXT NOT NULL DEFAULT '',
	created_at TEXT NOT NULL DEFAULT (datetime('now')),
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_draws_date ON draws(draw_date);

CREATE TABLE IF NOT EXISTS shared_settings (
	key TEXT PRIMARY KEY,
	value TEXT NOT NULL DEFAULT '',
	updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

)sql"
    R"sql(-- 4. Reset of the numbered data.
-- The system categories must take ids 1-19 on every device, so the category table is emptied
-- and the AUTOINCREMENT counters are cleared (a table's next id is then one above its highest
-- row). Categories and the expenses' links to them are kept aside first and put back in
-- section 6; rows of every other table stay as they are. Version-1 timestamps in the
-- blank-separated form of the column defaults become ISO 8601 with milliseconds and "Z".
CREATE TEMP TABLE v1_categories AS SELECT * FROM expense_categories;
CREATE TEMP TABLE v1_expense_links AS
SELECT id, category_id FROM expenses WHERE category_id IS NOT NULL;

UPDATE products SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE products SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE products SET archived_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(archived_at, ' ', 'T')), archived_at)
	WHERE archived_at GLOB '????-??-?? *';
UPDATE product_cost_items SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE product_cost_items SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE production_batches SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE production_batches SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE batch_cost_items SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE batch_cost_items SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE orders SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE orders SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE order_items SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE order_items SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE expenses SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE expenses SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE inventory_entries SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE inventory_entries SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';
UPDATE audit_log SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE backups SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE v1_categories SET created_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(created_at, ' ', 'T')), created_at)
	WHERE created_at GLOB '????-??-?? *';
UPDATE v1_categories SET updated_at = COALESCE(strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T')), updated_at)
	WHERE updated_at GLOB '????-??-?? *';

DELETE FROM expense_categories;
DELETE FROM sqlite_sequence;

)sql"
    R"sql(-- 5. Timestamps of settings.
UPDATE settings SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T'))
WHERE substr(updated_at, -1) <> 'Z' AND instr(updated_at, '+') = 0;

)sql"
    R"sql(-- 6. Re-seed of the system categories: ids 1-19, the same on every device.
INSERT INTO expense_categories (name, kind, is_system, created_at, updated_at)
SELECT column2, column3, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM (VALUES
	(1, '商品仕入', 'variable'),
	(2, '製造', 'variable'),
	(3, '印刷', 'variable'),
	(4, '刺繍', 'variable'),
	(5, 'タグ', 'variable'),
	(6, '梱包材', 'variable'),
	(7, '送料', 'variable'),
	(8, '広告', 'variable'),
	(9, 'SNS', 'variable'),
	(10, 'Shopify', 'fixed'),
	(11, 'ドメイン', 'fixed'),
	(12, 'サーバー', 'fixed'),
	(13, 'ソフトウェア', 'fixed'),
	(14, '撮影', 'variable'),
	(15, 'カメラ', 'fixed'),
	(16, '機材', 'fixed'),
	(17, '交通費', 'variable'),
	(18, '外注費', 'variable'),
	(19, 'その他', 'variable'))
ORDER BY column1;

-- Categories kept from version 1 take their new ids: a system name its seed id (keeping the
-- kind its owner gave it), any other category its old id unless that lies in 1-19, when it
-- moves above every old id. Such categories are the user's own from now on (is_system 0).
CREATE TEMP TABLE v1_category_ids AS
SELECT k.id AS old_id,
	CASE WHEN c.id IS NOT NULL THEN c.id
		WHEN k.id > 19 THEN k.id
		ELSE max(19, (SELECT max(id) FROM v1_categories))
			+ row_number() OVER (PARTITION BY c.id IS NULL AND k.id <= 19 ORDER BY k.id) END AS new_id
FROM v1_categories k LEFT JOIN expense_categories c ON c.name = k.name;

UPDATE expense_categories SET kind = (
	SELECT k.kind FROM v1_categories k JOIN v1_category_ids m ON m.old_id = k.id
	WHERE m.new_id = expense_categories.id)
WHERE id IN (SELECT new_id FROM v1_category_ids);
INSERT INTO expense_categories (id, name, kind, is_system, created_at, updated_at)
SELECT m.new_id, k.name, k.kind, 0, k.created_at, k.updated_at
FROM v1_categories k JOIN v1_category_ids m ON m.old_id = k.id
WHERE m.new_id > 19
ORDER BY m.new_id;

-- Expenses point at their category again; a link to a category that did not exist becomes NULL.
UPDATE expenses SET category_id = (
	SELECT m.new_id FROM v1_expense_links l JOIN v1_category_ids m ON m.old_id = l.category_id
	WHERE l.id = expenses.id)
WHERE id IN (SELECT id FROM v1_expense_links);

DROP TABLE v1_categories;
DROP TABLE v1_expense_links;
DROP TABLE v1_category_ids;

)sql"
    R"sql(-- 7. Change capture: every insert, update and delete of a synchronised row is queued in
-- sync_outbox within the writing transaction, unless sync_meta holds apply_gate = '1'.
-- The payload lists the row's columns in declaration order; deletes carry '{}'.

CREATE TRIGGER IF NOT EXISTS trg_products_upsert AFTER INSERT ON products
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'products', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'sku', NEW.sku,
			'name', NEW.name,
			'category', NEW.category,
			'variation', NEW.variation,
			'size', NEW.size,
			'color', NEW.color,
			'price', NEW.price,
			'image_path', NEW.image_path,
			'memo', NEW.memo,
			'sale_start_date', NEW.sale_start_date,
			'sale_end_date', NEW.sale_end_date,
			'is_active', NEW.is_active,
			'archived_at', NEW.archived_at,
			'cost_method', NEW.cost_method,
			'break_even_initial_cost', NEW.break_even_initial_cost,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_products_update AFTER UPDATE ON products
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'products', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'sku', NEW.sku,
			'name', NEW.name,
			'category', NEW.category,
			'variation', NEW.variation,
			'size', NEW.size,
			'color', NEW.color,
			'price', NEW.price,
			'image_path', NEW.image_path,
			'memo', NEW.memo,
			'sale_start_date', NEW.sale_start_date,
			'sale_end_date', NEW.sale_end_date,
			'is_active', NEW.is_active,
			'archived_at', NEW.archived_at,
			'cost_method', NEW.cost_method,
			'break_even_initial_cost', NEW.break_even_initial_cost,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_products_delete AFTER DELETE ON products
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'products', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_upsert AFTER INSERT ON product_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'product_cost_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'label', NEW.label,
			'unit_amount', NEW.unit_amount,
			'sort_order', NEW.sort_order,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_update AFTER UPDATE ON product_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'product_cost_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'label', NEW.label,
			'unit_amount', NEW.unit_amount,
			'sort_order', NEW.sort_order,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_delete AFTER DELETE ON product_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'product_cost_items', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_upsert AFTER INSERT ON production_batches
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'production_batches', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'batch_name', NEW.batch_name,
			'quantity', NEW.quantity,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_update AFTER UPDATE ON production_batches
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'production_batches', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'batch_name', NEW.batch_name,
			'quantity', NEW.quantity,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_delete AFTER DELETE ON production_batches
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'production_batches', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_upsert AFTER INSERT ON batch_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'batch_cost_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'batch_id', NEW.batch_id,
			'label', NEW.label,
			'amount', NEW.amount,
			'sort_order', NEW.sort_order,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_update AFTER UPDATE ON batch_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'batch_cost_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'batch_id', NEW.batch_id,
			'label', NEW.label,
			'amount', NEW.amount,
			'sort_order', NEW.sort_order,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_delete AFTER DELETE ON batch_cost_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'batch_cost_items', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_upsert AFTER INSERT ON orders
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'orders', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'order_number', NEW.order_number,
			'order_date', NEW.order_date,
			'status', NEW.status,
			'channel', NEW.channel,
			'payment_method', NEW.payment_method,
			'customer_name', NEW.customer_name,
			'shipping_income', NEW.shipping_income,
			'discount', NEW.discount,
			'payment_fee', NEW.payment_fee,
			'memo', NEW.memo,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_update AFTER UPDATE ON orders
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'orders', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'order_number', NEW.order_number,
			'order_date', NEW.order_date,
			'status', NEW.status,
			'channel', NEW.channel,
			'payment_method', NEW.payment_method,
			'customer_name', NEW.customer_name,
			'shipping_income', NEW.shipping_income,
			'discount', NEW.discount,
			'payment_fee', NEW.payment_fee,
			'memo', NEW.memo,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_delete AFTER DELETE ON orders
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'orders', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_upsert AFTER INSERT ON order_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'order_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'order_id', NEW.order_id,
			'product_id', NEW.product_id,
			'variant', NEW.variant,
			'quantity', NEW.quantity,
			'unit_price', NEW.unit_price,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_update AFTER UPDATE ON order_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'order_items', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'order_id', NEW.order_id,
			'product_id', NEW.product_id,
			'variant', NEW.variant,
			'quantity', NEW.quantity,
			'unit_price', NEW.unit_price,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_delete AFTER DELETE ON order_items
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'order_items', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_upsert AFTER INSERT ON expenses
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expenses', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'expense_date', NEW.expense_date,
			'amount', NEW.amount,
			'category_id', NEW.category_id,
			'payee', NEW.payee,
			'payment_method', NEW.payment_method,
			'product_id', NEW.product_id,
			'batch_id', NEW.batch_id,
			'is_common', NEW.is_common,
			'allocation_method', NEW.allocation_method,
			'allocation_ratios', NEW.allocation_ratios,
			'receipt_path', NEW.receipt_path,
			'memo', NEW.memo,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_update AFTER UPDATE ON expenses
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expenses', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'expense_date', NEW.expense_date,
			'amount', NEW.amount,
			'category_id', NEW.category_id,
			'payee', NEW.payee,
			'payment_method', NEW.payment_method,
			'product_id', NEW.product_id,
			'batch_id', NEW.batch_id,
			'is_common', NEW.is_common,
			'allocation_method', NEW.allocation_method,
			'allocation_ratios', NEW.allocation_ratios,
			'receipt_path', NEW.receipt_path,
			'memo', NEW.memo,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_delete AFTER DELETE ON expenses
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expenses', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_upsert AFTER INSERT ON expense_categories
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expense_categories', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'name', NEW.name,
			'kind', NEW.kind,
			'is_system', NEW.is_system,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_update AFTER UPDATE ON expense_categories
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expense_categories', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'name', NEW.name,
			'kind', NEW.kind,
			'is_system', NEW.is_system,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_delete AFTER DELETE ON expense_categories
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'expense_categories', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_upsert AFTER INSERT ON inventory_entries
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'inventory_entries', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'entry_date', NEW.entry_date,
			'type', NEW.type,
			'quantity', NEW.quantity,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_update AFTER UPDATE ON inventory_entries
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'inventory_entries', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'product_id', NEW.product_id,
			'entry_date', NEW.entry_date,
			'type', NEW.type,
			'quantity', NEW.quantity,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_delete AFTER DELETE ON inventory_entries
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'inventory_entries', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_upsert AFTER INSERT ON draws
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'draws', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'draw_date', NEW.draw_date,
			'kind', NEW.kind,
			'amount', NEW.amount,
			'method', NEW.method,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_update AFTER UPDATE ON draws
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'draws', CAST(NEW.id AS TEXT), 'upsert',
		json_object(
			'id', NEW.id,
			'draw_date', NEW.draw_date,
			'kind', NEW.kind,
			'amount', NEW.amount,
			'method', NEW.method,
			'note', NEW.note,
			'created_at', NEW.created_at,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_delete AFTER DELETE ON draws
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'draws', CAST(OLD.id AS TEXT), 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_upsert AFTER INSERT ON shared_settings
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'shared_settings', NEW.key, 'upsert',
		json_object(
			'key', NEW.key,
			'value', NEW.value,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_update AFTER UPDATE ON shared_settings
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'shared_settings', NEW.key, 'upsert',
		json_object(
			'key', NEW.key,
			'value', NEW.value,
			'updated_at', NEW.updated_at),
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_delete AFTER DELETE ON shared_settings
BEGIN
	INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
	SELECT lower(hex(randomblob(16))), 'shared_settings', OLD.key, 'delete',
		'{}',
		strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
		COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
	WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;
)sql";

std::vector<Migration> migrationList() {
    return {
        {1, "initial schema", std::string(MIGRATION_SQL)},
        {2, "multi-device sync foundation", std::string(SYNC_MIGRATION_SQL)},
    };
}

}  // namespace velmora::db
