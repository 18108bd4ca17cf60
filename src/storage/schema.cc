#include "storage/schema.h"

#include "storage/ledger_rules.h"

namespace korvel {

// Money columns are integers. A ledger amount may be negative but never zero, and what it does to
// a balance follows from its kind through the ledger rules. reverses is UNIQUE, so an entry can be
// reversed at most once, while any number of entries may leave it NULL, since SQLite counts NULLs
// as distinct. settings and device hold at most one row each through CHECK(id=1). The asset_id
// index is partial, so a booking may have many lines without an asset but names each asset once.
// username and sku compare without case, so 'Bob' and 'bob' collide.
const char* const kSchemaVersion1 = R"sql(
CREATE TABLE settings(
  id INTEGER PRIMARY KEY CHECK(id=1),
  data TEXT NOT NULL
);
CREATE TABLE users(
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK(role IN ('administrator','owner','manager','staff','inventory','accountant','auditor')),
  active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1))
);
CREATE TABLE parties(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('customer','supplier')),
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  customer_type TEXT NOT NULL DEFAULT 'individual',
  status TEXT NOT NULL DEFAULT 'active',
  created_at INTEGER NOT NULL
);
CREATE INDEX parties_search ON parties(kind,name);
CREATE TABLE products(
  id TEXT PRIMARY KEY,
  sku TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  barcode TEXT NOT NULL DEFAULT '',
  brand TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  location TEXT NOT NULL DEFAULT '',
  branch TEXT NOT NULL DEFAULT '',
  tracking TEXT NOT NULL CHECK(tracking IN ('quantity','serialized')),
  quantity INTEGER NOT NULL CHECK(quantity>=0),
  maintenance INTEGER NOT NULL DEFAULT 0 CHECK(maintenance>=0 AND maintenance<=quantity),
  hourly INTEGER NOT NULL CHECK(hourly>=0),
  daily INTEGER NOT NULL CHECK(daily>=0),
  weekly INTEGER NOT NULL CHECK(weekly>=0),
  monthly INTEGER NOT NULL CHECK(monthly>=0),
  deposit INTEGER NOT NULL CHECK(deposit>=0),
  cost INTEGER NOT NULL DEFAULT 0 CHECK(cost>=0),
  replacement INTEGER NOT NULL DEFAULT 0 CHECK(replacement>=0),
  low_stock INTEGER NOT NULL DEFAULT 1 CHECK(low_stock>=0),
  active INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX product_name ON products(name,category);
CREATE TABLE assets(
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  tag TEXT NOT NULL UNIQUE,
  serial TEXT NOT NULL DEFAULT '',
  condition TEXT NOT NULL DEFAULT 'good',
  status TEXT NOT NULL DEFAULT 'available' CHECK(status IN ('available','maintenance','lost','retired'))
);
CREATE TABLE bookings(
  id TEXT PRIMARY KEY,
  reference TEXT NOT NULL UNIQUE,
  customer_id TEXT NOT NULL REFERENCES parties(id),
  start_at INTEGER NOT NULL,
  end_at INTEGER NOT NULL CHECK(end_at>start_at),
  status TEXT NOT NULL CHECK(status IN ('draft','quotation','pending','confirmed','ready','checked_out','partial','completed','cancelled','no_show')),
  subtotal INTEGER NOT NULL CHECK(subtotal>=0),
  discount INTEGER NOT NULL CHECK(discount>=0),
  tax INTEGER NOT NULL CHECK(tax>=0),
  total INTEGER NOT NULL CHECK(total>=0),
  deposit INTEGER NOT NULL CHECK(deposit>=0),
  charges INTEGER NOT NULL DEFAULT 0 CHECK(charges>=0),
  notes TEXT NOT NULL DEFAULT '',
  delivery TEXT NOT NULL DEFAULT '',
  snapshot TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id)
);
CREATE INDEX booking_dates ON bookings(start_at,end_at,status);
CREATE INDEX booking_customer ON bookings(customer_id);
CREATE TABLE booking_items(
  id TEXT PRIMARY KEY,
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  asset_id TEXT REFERENCES assets(id),
  name TEXT NOT NULL,
  quantity INTEGER NOT NULL CHECK(quantity>0),
  returned INTEGER NOT NULL DEFAULT 0 CHECK(returned>=0 AND returned<=quantity),
  interval TEXT NOT NULL,
  rate INTEGER NOT NULL CHECK(rate>=0),
  units INTEGER NOT NULL CHECK(units>0),
  total INTEGER NOT NULL CHECK(total>=0),
  outgoing_condition TEXT NOT NULL DEFAULT '',
  accessories TEXT NOT NULL DEFAULT '',
  meter TEXT NOT NULL DEFAULT ''
);
CREATE INDEX booking_item_product ON booking_items(product_id,booking_id);
CREATE UNIQUE INDEX booking_asset_unique ON booking_items(booking_id,asset_id) WHERE asset_id IS NOT NULL;
CREATE TABLE returns(
  id TEXT PRIMARY KEY,
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  item_id TEXT NOT NULL REFERENCES booking_items(id),
  quantity INTEGER NOT NULL CHECK(quantity>0),
  returned_at INTEGER NOT NULL,
  condition TEXT NOT NULL,
  damage INTEGER NOT NULL CHECK(damage>=0),
  late INTEGER NOT NULL CHECK(late>=0),
  maintenance INTEGER NOT NULL CHECK(maintenance IN (0,1)),
  notes TEXT NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE ledger(
  id TEXT PRIMARY KEY,
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  kind TEXT NOT NULL CHECK(kind IN ('payment','deposit','refund','deposit_refund','deposit_deduction','reversal')),
  amount INTEGER NOT NULL CHECK(amount!=0),
  method TEXT NOT NULL,
  reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  reverses TEXT UNIQUE REFERENCES ledger(id),
  created_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE INDEX ledger_booking ON ledger(booking_id,created_at);
CREATE TRIGGER ledger_no_delete BEFORE DELETE ON ledger BEGIN SELECT RAISE(ABORT,'Posted ledger entries cannot be deleted'); END;
CREATE TRIGGER ledger_no_update BEFORE UPDATE ON ledger BEGIN SELECT RAISE(ABORT,'Posted ledger entries cannot be edited'); END;
CREATE TABLE movements(
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  quantity INTEGER NOT NULL,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE maintenance_jobs(
  id TEXT PRIMARY KEY,
  product_id TEXT NOT NULL REFERENCES products(id),
  asset_id TEXT REFERENCES assets(id),
  quantity INTEGER NOT NULL CHECK(quantity>0),
  description TEXT NOT NULL,
  cost INTEGER NOT NULL CHECK(cost>=0),
  status TEXT NOT NULL CHECK(status IN ('open','completed')),
  opened_at INTEGER NOT NULL,
  completed_at INTEGER,
  supplier_id TEXT REFERENCES parties(id)
);
CREATE TABLE audit(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  employee_id TEXT,
  action TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  details TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT,'Audit entries cannot be deleted'); END;
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT,'Audit entries cannot be edited'); END;
CREATE TABLE backups(
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  verified INTEGER NOT NULL
);
CREATE TABLE device(
  id INTEGER PRIMARY KEY CHECK(id=1),
  device_id TEXT NOT NULL
);
PRAGMA user_version = 1;
)sql";

// The role_permissions insert cross-joins 7 roles with 7 permissions, giving 49 rows, all with
// allowed=1, so every existing role may use each new area after the upgrade. documents is UNIQUE
// on (booking_id,kind,version), but rows whose booking_id is NULL never collide there, since
// SQLite counts NULLs as distinct. customer_access_tokens is looked up by token_hash, indexed
// together with expires_at. asset_locations keys on asset_id, so an asset has at most one location
// row.
const char* const kSchemaVersion2 = R"sql(
CREATE TABLE locations(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  code TEXT NOT NULL UNIQUE COLLATE NOCASE,
  address TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)),
  created_at INTEGER NOT NULL
);
CREATE TABLE product_locations(
  product_id TEXT NOT NULL REFERENCES products(id),
  location_id TEXT NOT NULL REFERENCES locations(id),
  quantity INTEGER NOT NULL CHECK(quantity>=0),
  maintenance INTEGER NOT NULL DEFAULT 0 CHECK(maintenance>=0 AND maintenance<=quantity),
  PRIMARY KEY(product_id,location_id)
);
CREATE TABLE asset_locations(
  asset_id TEXT PRIMARY KEY REFERENCES assets(id),
  location_id TEXT NOT NULL REFERENCES locations(id)
);
CREATE TABLE asset_events(
  id TEXT PRIMARY KEY,
  asset_id TEXT NOT NULL REFERENCES assets(id),
  kind TEXT NOT NULL CHECK(kind IN ('acquired','transferred','lost','found','retired','disposed','condition')),
  from_location TEXT,
  to_location TEXT,
  condition TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE booking_events(
  id TEXT PRIMARY KEY,
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  kind TEXT NOT NULL,
  details TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE document_templates(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('contract','invoice','quote','receipt','inspection','dispatch')),
  name TEXT NOT NULL,
  body TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE documents(
  id TEXT PRIMARY KEY,
  booking_id TEXT REFERENCES bookings(id),
  customer_id TEXT REFERENCES parties(id),
  kind TEXT NOT NULL,
  version INTEGER NOT NULL CHECK(version>0),
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('draft','issued','signed','void')),
  created_at INTEGER NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id),
  UNIQUE(booking_id,kind,version)
);
CREATE TABLE inspection_templates(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  product_id TEXT REFERENCES products(id),
  items TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1 CHECK(active IN (0,1)),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE inspections(
  id TEXT PRIMARY KEY,
  booking_id TEXT REFERENCES bookings(id),
  item_id TEXT REFERENCES booking_items(id),
  asset_id TEXT REFERENCES assets(id),
  template_id TEXT REFERENCES inspection_templates(id),
  stage TEXT NOT NULL CHECK(stage IN ('checkout','return','maintenance')),
  result TEXT NOT NULL,
  passed INTEGER NOT NULL CHECK(passed IN (0,1)),
  created_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE dispatch_jobs(
  id TEXT PRIMARY KEY,
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  kind TEXT NOT NULL CHECK(kind IN ('delivery','pickup','transfer')),
  status TEXT NOT NULL CHECK(status IN ('planned','assigned','in_progress','completed','cancelled')),
  scheduled_at INTEGER NOT NULL,
  time_window_end INTEGER,
  address TEXT NOT NULL DEFAULT '',
  driver TEXT NOT NULL DEFAULT '',
  vehicle TEXT NOT NULL DEFAULT '',
  signature TEXT NOT NULL DEFAULT '',
  proof TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE purchase_orders(
  id TEXT PRIMARY KEY,
  reference TEXT NOT NULL UNIQUE,
  supplier_id TEXT NOT NULL REFERENCES parties(id),
  status TEXT NOT NULL CHECK(status IN ('draft','ordered','partially_received','received','cancelled')),
  expected_at INTEGER,
  notes TEXT NOT NULL DEFAULT '',
  total INTEGER NOT NULL DEFAULT 0 CHECK(total>=0),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  employee_id TEXT NOT NULL REFERENCES users(id)
);
CREATE TABLE purchase_order_items(
  id TEXT PRIMARY KEY,
  purchase_order_id TEXT NOT NULL REFERENCES purchase_orders(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  quantity INTEGER NOT NULL CHECK(quantity>0),
  received INTEGER NOT NULL DEFAULT 0 CHECK(received>=0 AND received<=quantity),
  unit_cost INTEGER NOT NULL CHECK(unit_cost>=0)
);
CREATE TABLE notification_queue(
  id TEXT PRIMARY KEY,
  party_id TEXT REFERENCES parties(id),
  booking_id TEXT REFERENCES bookings(id),
  channel TEXT NOT NULL CHECK(channel IN ('email','sms','internal')),
  recipient TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN ('queued','sent','failed','cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0 CHECK(attempts>=0),
  last_error TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  sent_at INTEGER
);
CREATE TABLE role_permissions(
  role TEXT NOT NULL,
  permission TEXT NOT NULL,
  allowed INTEGER NOT NULL CHECK(allowed IN (0,1)),
  PRIMARY KEY(role,permission)
);
INSERT INTO role_permissions(role,permission,allowed)
SELECT r.column1,p.column1,1
FROM (VALUES('administrator'),('owner'),('manager'),('staff'),('inventory'),('accountant'),('auditor')) r
CROSS JOIN (VALUES('locations'),('dispatch'),('documents'),('inspections'),('purchasing'),('notifications'),('asset_lifecycle')) p;
CREATE TABLE customer_access_tokens(
  id TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL REFERENCES parties(id),
  booking_id TEXT REFERENCES bookings(id),
  token_hash TEXT NOT NULL UNIQUE,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER,
  created_at INTEGER NOT NULL,
  created_by TEXT NOT NULL REFERENCES users(id)
);
CREATE INDEX asset_events_asset ON asset_events(asset_id,created_at);
CREATE INDEX booking_events_booking ON booking_events(booking_id,created_at);
CREATE INDEX documents_booking ON documents(booking_id,created_at);
CREATE INDEX inspections_asset ON inspections(asset_id,created_at);
CREATE INDEX dispatch_schedule ON dispatch_jobs(scheduled_at,status);
CREATE INDEX notification_queue_status ON notification_queue(status,created_at);
CREATE INDEX customer_tokens_lookup ON customer_access_tokens(token_hash,expires_at);
PRAGMA user_version = 2;
)sql";

// Version 3 only makes reads fast and bookings small: indexes for the lookups a busy shop repeats,
// each distinct settings document that bookings were priced under kept once (keyed by its
// SHA-256), and each booking's running balances, which triggers keep in step inside the
// transaction that writes the booking or the ledger entry. The balances are filled from the ledger
// once, here, and validation compares them with the ledger again.
const std::string kSchemaVersion3 =
    std::string(R"sql(
CREATE INDEX booking_item_booking ON booking_items(booking_id,product_id,quantity,returned);
CREATE INDEX return_booking ON returns(booking_id);
CREATE INDEX return_item ON returns(item_id);
CREATE INDEX ledger_created ON ledger(created_at);
CREATE INDEX booking_created ON bookings(created_at);
CREATE INDEX booking_status ON bookings(status,end_at);
CREATE TABLE settings_copies(
  hash TEXT PRIMARY KEY,
  data TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE booking_balances(
  booking_id TEXT PRIMARY KEY REFERENCES bookings(id),
  due INTEGER NOT NULL,
  paid INTEGER NOT NULL,
  held INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO booking_balances(booking_id,due,paid,held) )sql") +
    kBalancesOfBookingsSql + R"sql(;
CREATE TRIGGER booking_balance_open AFTER INSERT ON bookings BEGIN INSERT INTO booking_balances(booking_id,due,paid,held) SELECT b.id,)sql" +
    kDueOfBooking + R"sql(,0,0 FROM bookings b WHERE b.id=NEW.id; END;
CREATE TRIGGER booking_balance_due AFTER UPDATE OF status,total,charges ON bookings BEGIN UPDATE booking_balances SET due=(SELECT )sql" +
    kDueOfBooking + R"sql( FROM bookings b WHERE b.id=NEW.id) WHERE booking_id=NEW.id; END;
CREATE TRIGGER ledger_balance AFTER INSERT ON ledger BEGIN UPDATE booking_balances SET paid=paid+(SELECT )sql" +
    kPaidOfEntry +
    R"sql( FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE l.id=NEW.id),held=held+(SELECT )sql" +
    kHeldOfEntry +
    R"sql( FROM ledger l LEFT JOIN ledger o ON o.id=l.reverses WHERE l.id=NEW.id) WHERE booking_id=NEW.booking_id; END;
PRAGMA user_version = 3;
)sql";

// Version 4 lets the notification queue deliver e-mail through the shop's own server: what each
// message is about (`kind`) and when it may next be tried, the one message being handed to the
// server (`sending_since`, cleared again by the result), its attachments (a booking document
// named here is drawn when the message is first sent and kept, so a retry sends the same bytes),
// the server and the texts of the messages the program writes itself, and the reminders already
// queued, so a restart never queues one twice. The server's password is never stored here.
const char* const kSchemaVersion4 = R"sql(
ALTER TABLE notification_queue ADD COLUMN kind TEXT NOT NULL DEFAULT '';
ALTER TABLE notification_queue ADD COLUMN next_attempt_at INTEGER;
ALTER TABLE notification_queue ADD COLUMN sending_since INTEGER;
CREATE TABLE notification_attachments(
  id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL REFERENCES notification_queue(id),
  file_name TEXT NOT NULL,
  content_type TEXT NOT NULL,
  booking_id TEXT REFERENCES bookings(id),
  document TEXT CHECK(document IN ('Invoice','Quotation','Payment Receipt')),
  base64 TEXT,
  size INTEGER CHECK(size>=0),
  CHECK(base64 IS NOT NULL OR (booking_id IS NOT NULL AND document IS NOT NULL))
);
CREATE INDEX notification_attachments_message ON notification_attachments(message_id);
CREATE TABLE mail_settings(
  id INTEGER PRIMARY KEY CHECK(id=1),
  host TEXT NOT NULL DEFAULT '',
  port INTEGER NOT NULL DEFAULT 587 CHECK(port BETWEEN 1 AND 65535),
  security TEXT NOT NULL DEFAULT 'starttls' CHECK(security IN ('starttls','tls','plain')),
  username TEXT NOT NULL DEFAULT '',
  sender_name TEXT NOT NULL DEFAULT '',
  sender_address TEXT NOT NULL DEFAULT '',
  language TEXT NOT NULL DEFAULT 'en'
);
INSERT INTO mail_settings(id) VALUES(1);
CREATE TABLE mail_kinds(
  kind TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL CHECK(enabled IN (0,1))
) WITHOUT ROWID;
CREATE TABLE mail_templates(
  kind TEXT NOT NULL,
  language TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY(kind,language)
) WITHOUT ROWID;
CREATE TABLE mail_reminders(
  booking_id TEXT NOT NULL REFERENCES bookings(id),
  kind TEXT NOT NULL,
  day TEXT NOT NULL,
  message_id TEXT REFERENCES notification_queue(id),
  PRIMARY KEY(booking_id,kind,day)
) WITHOUT ROWID;
PRAGMA user_version = 4;
)sql";

// Indexes that hold every column two whole-workspace reports read, so neither visits the tables:
// the balances, newest booking first, and the utilization's units and rent per line.
const char* const kSchemaVersion5 = R"sql(
CREATE INDEX booking_created_figures ON bookings(created_at,id,reference,customer_id,status,total,charges);
CREATE INDEX booking_item_figures ON booking_items(booking_id,product_id,quantity,total);
PRAGMA user_version = 5;
)sql";

}  // namespace korvel
