// The stand-in index module: its subsystem, database and indexing runs.
#include "TessaronIndexSubsystem.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Editor.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "SQLiteDatabase.h"
#include "SQLitePreparedStatement.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UTessaronIndexSubsystem, UEditorSubsystem, "/Script/TessaronIndex")
	STANDIN_FUNCTION(StartFullIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(StartIncrementalIndex, FUNC_BlueprintCallable);
	STANDIN_FUNCTION(CanDoIncrementalIndex, FUNC_BlueprintCallable);
STANDIN_END_CLASS()

ITessaronIndexer::ITessaronIndexer() = default;
ITessaronIndexer::~ITessaronIndexer() = default;

bool ITessaronIndexer::IsSentinel() const
{
	return false;
}

bool ITessaronIndexer::SupportsIncrementalIndex() const
{
	return true;
}

bool ITessaronIndexer::IndexScoped(const TSet<FString>& ChangedPackages, const TSet<FString>& RemovedPackages, FTessaronIndexDatabase& Database)
{
	return false;
}

UTessaronIndexSubsystem::UTessaronIndexSubsystem() = default;

UTessaronIndexSubsystem::~UTessaronIndexSubsystem()
{
	CloseDatabase();
}

const TCHAR* UTessaronIndexSubsystem::GetAssetsTableSql()
{
	// The offline engine's columns (its schema file), then what the deep indexers look assets up by.
	return TEXT("CREATE TABLE IF NOT EXISTS assets (id INTEGER PRIMARY KEY, package_path TEXT NOT NULL UNIQUE, asset_name TEXT, ")
		TEXT("asset_class TEXT, module_name TEXT NOT NULL DEFAULT '', description TEXT, path TEXT); ")
		TEXT("CREATE INDEX IF NOT EXISTS assets_class ON assets(asset_class); ")
		TEXT("CREATE INDEX IF NOT EXISTS assets_path ON assets(path);");
}

FString UTessaronIndexSubsystem::GetDefaultDatabasePath()
{
	return FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Dravik"), TEXT("ProjectIndex.db"));
}

void UTessaronIndexSubsystem::RegisterIndexer(TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe> Indexer)
{
	if (Indexer.IsValid())
	{
		Indexers.Add(Indexer);
	}
}

FTessaronIndexDatabase* UTessaronIndexSubsystem::GetDatabase()
{
	return Connection ? &Wrapper : nullptr;
}

bool UTessaronIndexSubsystem::OpenDatabase(const FString& Filename)
{
	CloseDatabase();
	IFileManager::Get().MakeDirectory(*FPaths::GetPath(Filename), true);
	TUniquePtr<FSQLiteDatabase> Opened = MakeUnique<FSQLiteDatabase>();
	if (!Opened->Open(*Filename, ESQLiteDatabaseOpenMode::ReadWriteCreate) || !Opened->Execute(GetAssetsTableSql()))
	{
		return false;
	}
	Connection = MoveTemp(Opened);
	Wrapper.Database = Connection.Get();
	Wrapper.Filename = Filename;
	return true;
}

void UTessaronIndexSubsystem::CloseDatabase()
{
	Wrapper.Database = nullptr;
	Wrapper.Filename.Reset();
	Connection.Reset();
}

bool UTessaronIndexSubsystem::CanDoIncrementalIndex()
{
	if (!Connection)
	{
		return false;
	}
	FSQLitePreparedStatement Count(*Connection, TEXT("SELECT count(*) FROM assets"));
	int64 Rows = 0;
	return Count.Step() == ESQLitePreparedStatementStepResult::Row && Count.GetColumnValueByIndex(0, Rows) && Rows > 0;
}

bool UTessaronIndexSubsystem::StartFullIndex()
{
	return RunIndex(true);
}

bool UTessaronIndexSubsystem::StartIncrementalIndex()
{
	return RunIndex(false);
}

bool UTessaronIndexSubsystem::RunIndex(bool bFull)
{
	if (!Connection)
	{
		return false;
	}
	if (bFull)
	{
		// A full run starts from a new file: the connection the indexers knew is gone.
		const FString Filename = Wrapper.Filename;
		CloseDatabase();
		IFileManager::Get().Delete(*Filename, false, true, true);
		if (!OpenDatabase(Filename))
		{
			return false;
		}
	}
	TArray<FAssetData> Assets;
	FAssetRegistryModule::GetRegistry().GetAssetsByPath(FName(TEXT("/Game")), Assets, true);
	if (!bFull)
	{
		ForgetRemovedPackages(Assets);
	}
	for (const FAssetData& Asset : Assets)
	{
		const FString PackagePath = Asset.PackageName.ToString();
		const FString ClassName = Asset.AssetClassPath.GetAssetName().ToString();
		{
			FSQLitePreparedStatement Upsert(*Connection,
				TEXT("INSERT INTO assets (package_path, asset_name, asset_class, path) VALUES (?, ?, ?, ?) ")
				TEXT("ON CONFLICT(package_path) DO UPDATE SET asset_name = excluded.asset_name, asset_class = excluded.asset_class, path = excluded.path"));
			Upsert.SetBindingValueByIndex(1, PackagePath);
			Upsert.SetBindingValueByIndex(2, Asset.AssetName.ToString());
			Upsert.SetBindingValueByIndex(3, ClassName);
			Upsert.SetBindingValueByIndex(4, Asset.GetObjectPathString());
			if (!Upsert.Execute())
			{
				continue;
			}
		}
		int64 AssetId = 0;
		{
			FSQLitePreparedStatement Lookup(*Connection, TEXT("SELECT id FROM assets WHERE package_path = ?"));
			Lookup.SetBindingValueByIndex(1, PackagePath);
			if (Lookup.Step() != ESQLitePreparedStatementStepResult::Row || !Lookup.GetColumnValueByIndex(0, AssetId))
			{
				continue;
			}
		}
		for (const TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe>& Indexer : Indexers)
		{
			if (Indexer->GetSupportedClasses().Contains(ClassName))
			{
				Indexer->IndexAsset(Asset, Asset.GetAsset(), Wrapper, AssetId);
			}
		}
	}
	return true;
}

void UTessaronIndexSubsystem::ForgetRemovedPackages(const TArray<FAssetData>& Assets)
{
	TSet<FString> Current;
	for (const FAssetData& Asset : Assets)
	{
		Current.Add(Asset.PackageName.ToString());
	}
	TSet<FString> Removed;
	{
		FSQLitePreparedStatement Known(*Connection, TEXT("SELECT package_path FROM assets"));
		while (Known.Step() == ESQLitePreparedStatementStepResult::Row)
		{
			FString Package;
			Known.GetColumnValueByIndex(0, Package);
			if (!Current.Contains(Package))
			{
				Removed.Add(Package);
			}
		}
	}
	if (Removed.Num() == 0)
	{
		return;
	}
	// The indexers clear their rows first, while the assets rows still tell them the old ids.
	for (const TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe>& Indexer : Indexers)
	{
		if (Indexer->SupportsIncrementalIndex())
		{
			Indexer->IndexScoped(TSet<FString>(), Removed, Wrapper);
		}
	}
	for (const FString& Package : Removed)
	{
		FSQLitePreparedStatement Delete(*Connection, TEXT("DELETE FROM assets WHERE package_path = ?"));
		Delete.SetBindingValueByIndex(1, Package);
		Delete.Execute();
	}
}

// Made with the editor: the subsystem joins GEditor's collection and opens the project's database.
class FTessaronIndexStandInModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		if (GEditor == nullptr)
		{
			return;
		}
		UTessaronIndexSubsystem* Subsystem = NewObject<UTessaronIndexSubsystem>();
		Subsystem->OpenDatabase(UTessaronIndexSubsystem::GetDefaultDatabasePath());
		StandIn::AddEditorSubsystem(Subsystem);
	}

	void ShutdownModule() override
	{
		if (GEditor)
		{
			if (UTessaronIndexSubsystem* Subsystem = GEditor->GetEditorSubsystem<UTessaronIndexSubsystem>())
			{
				Subsystem->CloseDatabase();
			}
		}
		StandIn::RemoveEditorSubsystem(UTessaronIndexSubsystem::StaticClass());
	}
};

IMPLEMENT_MODULE(FTessaronIndexStandInModule, TessaronIndex)
