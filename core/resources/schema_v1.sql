-- The first schema of the local database. Lines that are PRAGMA statements are removed before
-- the script runs; each pragma below only documents a setting the connection makes itself.
PRAGMA foreign_keys = ON;

CREATE TABLE scan_session (
  id TEXT PRIMARY KEY NOT NULL,
  module TEXT NOT NULL,
  location TEXT,
  status TEXT NOT NULL,
  fda_granted INTEGER NOT NULL DEFAULT 0,
  started_at TEXT NOT NULL,
  finished_at TEXT,
  error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX scan_session_module ON scan_session (module, started_at);

CREATE TABLE finding_group (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES scan_session (id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  name TEXT NOT NULL,
  representative_path TEXT,
  total_bytes INTEGER NOT NULL DEFAULT 0,
  item_count INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX finding_group_session ON finding_group (session_id, sort_order);

CREATE TABLE finding (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES scan_session (id) ON DELETE CASCADE,
  group_id TEXT REFERENCES finding_group (id) ON DELETE SET NULL,
  category TEXT NOT NULL,
  path TEXT NOT NULL,
  display_name TEXT NOT NULL,
  kind TEXT,
  bytes INTEGER NOT NULL DEFAULT 0,
  inode INTEGER,
  mtime TEXT,
  last_accessed_at TEXT,
  created_at_fs TEXT,
  selected INTEGER NOT NULL DEFAULT 0,
  selection_reason TEXT NOT NULL DEFAULT 'none',
  locked INTEGER NOT NULL DEFAULT 0,
  keep_suggested INTEGER NOT NULL DEFAULT 0,
  needs_helper INTEGER NOT NULL DEFAULT 0,
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL
);
CREATE INDEX finding_session ON finding (session_id, bytes DESC);
CREATE INDEX finding_group_id ON finding (group_id);
CREATE INDEX finding_session_category ON finding (session_id, category, selected);

-- A run's session is not a foreign key: the merged run of one user action may span the parts of
-- several scans, and runs are history that outlives everything they refer to.
CREATE TABLE cleanup_run (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL,
  categories TEXT NOT NULL DEFAULT '[]',
  action TEXT NOT NULL,
  policy TEXT NOT NULL,
  status TEXT NOT NULL,
  bytes_freed INTEGER NOT NULL DEFAULT 0,
  items_removed INTEGER NOT NULL DEFAULT 0,
  items_failed INTEGER NOT NULL DEFAULT 0,
  items_skipped INTEGER NOT NULL DEFAULT 0,
  log_path TEXT,
  started_at TEXT NOT NULL,
  finished_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX cleanup_run_started ON cleanup_run (started_at);

-- finding_id is history, not a link: it keeps its value after the finding is deleted.
CREATE TABLE cleanup_log (
  id TEXT PRIMARY KEY NOT NULL,
  run_id TEXT NOT NULL REFERENCES cleanup_run (id),
  finding_id TEXT,
  path TEXT NOT NULL,
  action TEXT NOT NULL,
  bytes INTEGER NOT NULL DEFAULT 0,
  ok INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  via_helper INTEGER NOT NULL DEFAULT 0,
  at TEXT NOT NULL
);
CREATE INDEX cleanup_log_run ON cleanup_log (run_id, at);

CREATE TABLE ignore_rule (
  id TEXT PRIMARY KEY NOT NULL,
  module TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('path', 'glob', 'bundle_id')),
  value TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  added_from TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (module, kind, value)
);

CREATE TABLE settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE installed_app (
  bundle_id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  path TEXT NOT NULL,
  version TEXT,
  bundle_bytes INTEGER NOT NULL DEFAULT 0,
  resources_bytes INTEGER NOT NULL DEFAULT 0,
  last_opened_at TEXT,
  vendor TEXT,
  team_id TEXT,
  store TEXT NOT NULL,
  is_system INTEGER NOT NULL DEFAULT 0,
  is_32bit INTEGER NOT NULL DEFAULT 0,
  is_suspicious INTEGER NOT NULL DEFAULT 0,
  plugin_type TEXT,
  glint_feed_url TEXT,
  update_json TEXT,
  seen_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

-- No foreign key to installed_app: a resource outlives its application as a leftover.
CREATE TABLE app_resource (
  id TEXT PRIMARY KEY NOT NULL,
  app_bundle_id TEXT NOT NULL,
  path TEXT NOT NULL,
  kind TEXT NOT NULL,
  bytes INTEGER NOT NULL DEFAULT 0,
  is_leftover INTEGER NOT NULL DEFAULT 0,
  seen_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (app_bundle_id, path)
);
CREATE INDEX app_resource_leftover ON app_resource (is_leftover, app_bundle_id);

CREATE TABLE space_node (
  id INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL,
  parent_id INTEGER REFERENCES space_node (id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  is_dir INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  child_count INTEGER NOT NULL DEFAULT 0,
  depth INTEGER NOT NULL DEFAULT 0,
  protected INTEGER NOT NULL DEFAULT 0,
  selected INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX space_node_parent ON space_node (session_id, parent_id);
CREATE INDEX space_node_depth ON space_node (session_id, depth);

CREATE TABLE monitor_sample (
  id INTEGER PRIMARY KEY,
  taken_at TEXT NOT NULL,
  cpu_load REAL,
  cpu_temp_c REAL,
  ram_used INTEGER,
  ram_total INTEGER,
  ram_pressure TEXT,
  swap_bytes INTEGER,
  disk_free INTEGER,
  disk_total INTEGER,
  disk_purgeable INTEGER,
  disk_temp_c REAL,
  disk_health TEXT,
  battery_pct REAL,
  battery_health_pct REAL,
  battery_temp_c REAL,
  battery_cycles INTEGER,
  charging INTEGER,
  minutes_remaining INTEGER,
  net_up_bps INTEGER,
  net_down_bps INTEGER,
  uptime_s INTEGER,
  top_processes TEXT,
  devices TEXT
);

CREATE TABLE health_snapshot (
  id TEXT PRIMARY KEY NOT NULL,
  taken_at TEXT NOT NULL,
  score TEXT NOT NULL,
  points INTEGER NOT NULL,
  factors TEXT NOT NULL
);

CREATE TABLE maintenance_task (
  key TEXT PRIMARY KEY NOT NULL,
  needs_helper INTEGER NOT NULL DEFAULT 0,
  in_cocktail INTEGER NOT NULL DEFAULT 0,
  last_run_at TEXT,
  last_result TEXT,
  updated_at TEXT NOT NULL
);
INSERT INTO maintenance_task (key, needs_helper, in_cocktail, updated_at) VALUES
  ('flush_dns', 1, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('reindex_spotlight', 1, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('thin_snapshots', 1, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('free_ram', 1, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('repair_permissions', 1, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('periodic_scripts', 1, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('purgeable', 0, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('speed_up_mail', 0, 0, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));

-- The system's own applications never show up as something to uninstall.
INSERT INTO ignore_rule (id, module, kind, value, is_default, added_from, created_at) VALUES
  ('00000000-0000-4000-8000-000000000001', 'uninstaller', 'path', '/System/Applications', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000002', 'uninstaller', 'path', '/Applications/Utilities', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000003', 'uninstaller', 'glob', '/System/Applications/*', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000004', 'uninstaller', 'glob', '/Applications/Utilities/*', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000005', 'uninstaller', 'bundle_id', 'com.vellorquadin.quorvanel', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000006', 'uninstaller', 'bundle_id', 'com.apple.finder', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('00000000-0000-4000-8000-000000000007', 'uninstaller', 'bundle_id', 'com.apple.Safari', 1, 'settings', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
