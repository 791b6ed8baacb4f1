-- EngineSource.db: the engine-source and reflection index, written by the editor's index module.
-- Only what the offline engine reads is fixed here; the writer may add columns and tables.
-- Ids, line numbers and counts are INTEGER and scores REAL, because several statements bind their
-- numbers as text and rely on the column's affinity to compare them as numbers.

-- Keys read: "source_indexer_version" (parser version, an integer as text) and, optionally,
-- "engine_root" (the folder that holds Engine/, with its trailing separator); without it the engine
-- tree is the one of the first indexed ".../Engine/Source/..." file.
CREATE TABLE IF NOT EXISTS meta (
    key   TEXT PRIMARY KEY,
    value TEXT
);

CREATE TABLE IF NOT EXISTS modules (
    id            INTEGER PRIMARY KEY,
    name          TEXT NOT NULL,
    path          TEXT,
    module_type   TEXT,
    build_cs_path TEXT
);
CREATE INDEX IF NOT EXISTS modules_name ON modules(name);

CREATE TABLE IF NOT EXISTS files (
    id        INTEGER PRIMARY KEY,
    path      TEXT NOT NULL,
    module_id INTEGER REFERENCES modules(id)
);
CREATE INDEX IF NOT EXISTS files_path ON files(path);
CREATE INDEX IF NOT EXISTS files_module ON files(module_id);
-- The file name (after the last "/" or "\"), without regard to ASCII case: read_file finds a file by
-- the end of its path, which no index on the path can serve. The expression must stay exactly the
-- one source_files.cpp compares with.
CREATE INDEX IF NOT EXISTS files_name ON files(
    substr(path, length(rtrim(path, replace(replace(path, '/', ''), '\', ''))) + 1) COLLATE NOCASE);

CREATE TABLE IF NOT EXISTS symbols (
    id               INTEGER PRIMARY KEY,
    name             TEXT NOT NULL,
    qualified_name   TEXT,
    kind             TEXT,
    file_id          INTEGER REFERENCES files(id),
    line_start       INTEGER,
    line_end         INTEGER,
    parent_symbol_id INTEGER,
    access           TEXT,
    signature        TEXT,
    docstring        TEXT
);
CREATE INDEX IF NOT EXISTS symbols_name ON symbols(name);
CREATE INDEX IF NOT EXISTS symbols_parent ON symbols(parent_symbol_id);
-- The symbols of a file or module by kind (get_module_info's counts and key classes).
CREATE INDEX IF NOT EXISTS symbols_file ON symbols(file_id, kind);

-- Full text of the symbols; rowid = symbols.id.
CREATE VIRTUAL TABLE IF NOT EXISTS symbols_fts USING fts5(name, qualified_name, docstring);

-- One row per indexed source line; file_id and line_number are stored, not indexed.
CREATE VIRTUAL TABLE IF NOT EXISTS source_fts USING fts5(text, file_id UNINDEXED, line_number UNINDEXED);

CREATE TABLE IF NOT EXISTS "references" (
    from_symbol_id INTEGER,
    to_symbol_id   INTEGER,
    ref_kind       TEXT,
    line           INTEGER,
    file_id        INTEGER
);
CREATE INDEX IF NOT EXISTS references_to ON "references"(to_symbol_id, ref_kind);
CREATE INDEX IF NOT EXISTS references_from ON "references"(from_symbol_id, ref_kind);

CREATE TABLE IF NOT EXISTS inheritance (
    child_id  INTEGER,
    parent_id INTEGER
);
CREATE INDEX IF NOT EXISTS inheritance_child ON inheritance(child_id);
CREATE INDEX IF NOT EXISTS inheritance_parent ON inheritance(parent_id);

CREATE TABLE IF NOT EXISTS symbol_deprecations (
    symbol_name TEXT,
    version     TEXT,
    message     TEXT,
    kind        TEXT,
    symbol_id   INTEGER
);
CREATE INDEX IF NOT EXISTS symbol_deprecations_name ON symbol_deprecations(symbol_name);

-- Reflection tables. flags holds the class specifier tokens joined with ':'.
CREATE TABLE IF NOT EXISTS reflect_uclasses (
    class_name   TEXT NOT NULL,
    module_name  TEXT,
    parent_class TEXT,
    source_path  TEXT,
    source_line  INTEGER,
    flags        TEXT
);
CREATE INDEX IF NOT EXISTS reflect_uclasses_name ON reflect_uclasses(class_name, module_name);

CREATE TABLE IF NOT EXISTS reflect_uproperties (
    owning_class         TEXT,
    property_name        TEXT,
    property_type        TEXT,
    cpp_module           TEXT,
    blueprint_visibility TEXT,
    specifiers           TEXT
);
CREATE INDEX IF NOT EXISTS reflect_uproperties_owner ON reflect_uproperties(owning_class, property_name);

CREATE TABLE IF NOT EXISTS reflect_ufunctions (
    owning_class       TEXT,
    function_name      TEXT,
    return_type        TEXT,
    blueprint_callable INTEGER,
    cpp_module         TEXT,
    specifiers         TEXT,
    source_line        INTEGER
);
CREATE INDEX IF NOT EXISTS reflect_ufunctions_owner ON reflect_ufunctions(owning_class, function_name);

CREATE TABLE IF NOT EXISTS reflect_uinterface_impls (
    interface_name     TEXT,
    implementing_class TEXT,
    cpp_module         TEXT
);
CREATE INDEX IF NOT EXISTS reflect_uinterface_impls_name ON reflect_uinterface_impls(interface_name);

CREATE TABLE IF NOT EXISTS reflect_replicated_properties (
    owning_class    TEXT,
    property_name   TEXT,
    cpp_module      TEXT,
    rep_kind        TEXT,
    rep_notify_func TEXT
);

CREATE TABLE IF NOT EXISTS reflect_conditional_gates (
    id              INTEGER PRIMARY KEY,
    source_path     TEXT,
    source_line     INTEGER,
    macro_name      TEXT,
    gate_kind       TEXT,
    context_snippet TEXT
);

-- Change history (paths with forward slashes; times in Unix seconds).
CREATE TABLE IF NOT EXISTS risk_hotspot_scores (
    file_path             TEXT PRIMARY KEY,
    churn                 INTEGER,
    complexity_proxy      INTEGER,
    normalised_churn      REAL,
    normalised_complexity REAL,
    score                 REAL
);

CREATE TABLE IF NOT EXISTS git_cochange_pairs (
    repo_tag TEXT,
    file_a   TEXT,
    file_b   TEXT,
    count    INTEGER
);
CREATE INDEX IF NOT EXISTS git_cochange_pairs_a ON git_cochange_pairs(file_a);
CREATE INDEX IF NOT EXISTS git_cochange_pairs_b ON git_cochange_pairs(file_b);

CREATE TABLE IF NOT EXISTS git_file_churn (
    repo_tag     TEXT,
    file_path    TEXT,
    commit_count INTEGER,
    last_touched INTEGER
);
CREATE INDEX IF NOT EXISTS git_file_churn_path ON git_file_churn(file_path);

-- Design decisions mined from markdown files.
CREATE TABLE IF NOT EXISTS decision_records (
    decision_id  TEXT PRIMARY KEY,
    title        TEXT,
    status       TEXT,
    source_path  TEXT,
    source_line  INTEGER,
    confidence   REAL,
    rationale    TEXT,
    source_mtime INTEGER
);

CREATE TABLE IF NOT EXISTS decision_supersedes (
    from_decision_id TEXT,
    to_decision_id   TEXT
);
CREATE INDEX IF NOT EXISTS decision_supersedes_from ON decision_supersedes(from_decision_id);
CREATE INDEX IF NOT EXISTS decision_supersedes_to ON decision_supersedes(to_decision_id);
