#include "LevelSequenceIndexer.h"

namespace LevelSequenceIndexTables
{
	// Idempotent: every statement only creates what is missing.
	const TCHAR* const Statements[] = {
		TEXT("CREATE TABLE IF NOT EXISTS level_sequence_directors (  id INTEGER PRIMARY KEY AUTOINCREMENT,  ls_asset_id INTEGER NOT NULL,  ls_path TEXT NOT NULL UNIQUE,  director_bp_name TEXT NOT NULL,  function_count INTEGER NOT NULL,  variable_count INTEGER NOT NULL)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_path ON level_sequence_directors(ls_path)"),
		TEXT("CREATE TABLE IF NOT EXISTS level_sequence_director_functions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  director_id INTEGER NOT NULL,  name TEXT NOT NULL,  kind TEXT NOT NULL,  signature_json TEXT,  FOREIGN KEY (director_id) REFERENCES level_sequence_directors(id))"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_func_dir ON level_sequence_director_functions(director_id)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_func_name ON level_sequence_director_functions(name)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_func_kind ON level_sequence_director_functions(kind)"),
		TEXT("CREATE TABLE IF NOT EXISTS level_sequence_director_variables (  id INTEGER PRIMARY KEY AUTOINCREMENT,  director_id INTEGER NOT NULL,  name TEXT NOT NULL,  type TEXT NOT NULL,  FOREIGN KEY (director_id) REFERENCES level_sequence_directors(id))"),
		TEXT("CREATE TABLE IF NOT EXISTS level_sequence_event_bindings (  id INTEGER PRIMARY KEY AUTOINCREMENT,  ls_asset_id INTEGER NOT NULL,  binding_guid TEXT,  binding_name TEXT,  binding_kind TEXT,  bound_class TEXT,  section_kind TEXT NOT NULL,  fires_function_name TEXT,  fires_function_id INTEGER,  FOREIGN KEY (fires_function_id) REFERENCES level_sequence_director_functions(id))"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_eb_ls ON level_sequence_event_bindings(ls_asset_id)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_eb_func ON level_sequence_event_bindings(fires_function_id)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_lsdir_eb_funcname ON level_sequence_event_bindings(fires_function_name)"),
		TEXT("CREATE TABLE IF NOT EXISTS level_sequence_bindings (  id INTEGER PRIMARY KEY AUTOINCREMENT,  ls_asset_id INTEGER NOT NULL,  binding_guid TEXT NOT NULL,  binding_index INTEGER NOT NULL DEFAULT 0,  name TEXT,  kind TEXT NOT NULL,  bound_class TEXT,  custom_binding_class TEXT,  custom_binding_pretty TEXT,  track_count INTEGER NOT NULL DEFAULT 0)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_ls_bind_ls ON level_sequence_bindings(ls_asset_id)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_ls_bind_kind ON level_sequence_bindings(kind)"),
		TEXT("CREATE INDEX IF NOT EXISTS idx_ls_bind_custom ON level_sequence_bindings(custom_binding_class)"),
	};
}

TArrayView<const TCHAR* const> FLevelSequenceIndexer::GetSchemaStatements()
{
	return TArrayView<const TCHAR* const>(LevelSequenceIndexTables::Statements, UE_ARRAY_COUNT(LevelSequenceIndexTables::Statements));
}
