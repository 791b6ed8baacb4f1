-- ProjectIndex.db: the project's asset index, written by the editor's index module.
-- Only what the offline engine reads is fixed here; the writer may add columns and tables.

CREATE TABLE IF NOT EXISTS assets (
    id           INTEGER PRIMARY KEY,
    package_path TEXT NOT NULL UNIQUE,
    asset_name   TEXT,
    asset_class  TEXT,
    module_name  TEXT NOT NULL DEFAULT '',  -- '' is the project itself
    description  TEXT
);
CREATE INDEX IF NOT EXISTS assets_class ON assets(asset_class);

-- Full text of the assets; rowid = assets.id. The search's snippet is taken from column 2.
CREATE VIRTUAL TABLE IF NOT EXISTS fts_assets USING fts5(asset_name, asset_class, description, package_path, module_name);

CREATE TABLE IF NOT EXISTS nodes (
    id         INTEGER PRIMARY KEY,
    asset_id   INTEGER REFERENCES assets(id),
    node_type  TEXT,
    node_name  TEXT,
    node_class TEXT
);
CREATE INDEX IF NOT EXISTS nodes_asset ON nodes(asset_id);

-- Full text of the graph nodes; rowid = nodes.id. The search's snippet is taken from column 0.
CREATE VIRTUAL TABLE IF NOT EXISTS fts_nodes USING fts5(node_name, node_class, node_type);

CREATE TABLE IF NOT EXISTS connections (
    id          INTEGER PRIMARY KEY,
    asset_id    INTEGER REFERENCES assets(id),
    from_node_id INTEGER,
    to_node_id   INTEGER
);

CREATE TABLE IF NOT EXISTS variables (
    id            INTEGER PRIMARY KEY,
    asset_id      INTEGER REFERENCES assets(id),
    var_name      TEXT,
    var_type      TEXT,
    category      TEXT,
    default_value TEXT,
    is_exposed    INTEGER,
    is_replicated INTEGER
);
CREATE INDEX IF NOT EXISTS variables_asset ON variables(asset_id);

CREATE TABLE IF NOT EXISTS parameters (
    id            INTEGER PRIMARY KEY,
    asset_id      INTEGER REFERENCES assets(id),
    param_name    TEXT,
    param_type    TEXT,
    param_group   TEXT,
    default_value TEXT
);
CREATE INDEX IF NOT EXISTS parameters_asset ON parameters(asset_id);

CREATE TABLE IF NOT EXISTS dependencies (
    source_asset_id INTEGER REFERENCES assets(id),
    target_asset_id INTEGER REFERENCES assets(id),
    dependency_type TEXT
);
CREATE INDEX IF NOT EXISTS dependencies_source ON dependencies(source_asset_id);
CREATE INDEX IF NOT EXISTS dependencies_target ON dependencies(target_asset_id);

CREATE TABLE IF NOT EXISTS actors (
    id       INTEGER PRIMARY KEY,
    asset_id INTEGER REFERENCES assets(id),
    name     TEXT,
    class    TEXT
);

CREATE TABLE IF NOT EXISTS tags (
    id       INTEGER PRIMARY KEY,
    asset_id INTEGER REFERENCES assets(id),
    tag      TEXT
);

CREATE TABLE IF NOT EXISTS configs (
    id      INTEGER PRIMARY KEY,
    file    TEXT,
    section TEXT,
    key     TEXT,
    value   TEXT
);

CREATE TABLE IF NOT EXISTS datatable_rows (
    id       INTEGER PRIMARY KEY,
    asset_id INTEGER REFERENCES assets(id),
    row_name TEXT,
    data     TEXT
);
