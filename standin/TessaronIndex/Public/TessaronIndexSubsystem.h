// Stand-in for the index module's editor subsystem: owns <project>/Saved/Dravik/ProjectIndex.db, writes the
// `assets` rows (the columns the offline engine reads, plus `path`, the full object path) and runs the
// registered indexers over the project's assets. Runs are synchronous here.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"
#include "Templates/SharedPointer.h"
#include "TessaronIndexDatabase.h"
#include "TessaronIndexer.h"
#include "AssetRegistry/AssetData.h"

#ifndef TESSARONINDEX_API
#define TESSARONINDEX_API
#endif

class FSQLiteDatabase;

UCLASS()
class TESSARONINDEX_API UTessaronIndexSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	UTessaronIndexSubsystem();
	~UTessaronIndexSubsystem() override;

	void RegisterIndexer(TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe> Indexer);
	// Null while no database is open.
	FTessaronIndexDatabase* GetDatabase();

	// Recreates the database file, then indexes every asset; false when no database is open.
	UFUNCTION(BlueprintCallable)
	bool StartFullIndex();
	// Indexes every asset again, keeping the ids of assets already in the table; packages gone since the
	// last run are first handed to every incremental indexer's IndexScoped as removed, then dropped from
	// `assets`.
	UFUNCTION(BlueprintCallable)
	bool StartIncrementalIndex();
	// True once a run has filled `assets`.
	UFUNCTION(BlueprintCallable)
	bool CanDoIncrementalIndex();

	// Stand-in only: open (creating `assets`) or close the database; OpenDatabase closes one already open.
	bool OpenDatabase(const FString& Filename);
	void CloseDatabase();
	// Stand-in only: the project's database file.
	static FString GetDefaultDatabasePath();
	// Stand-in only: how many indexers were registered.
	int32 StandInNumIndexers() const { return Indexers.Num(); }
	// Stand-in only: the DDL of `assets` this module runs.
	static const TCHAR* GetAssetsTableSql();

private:
	bool RunIndex(bool bFull);
	void ForgetRemovedPackages(const TArray<FAssetData>& Assets);

	TUniquePtr<FSQLiteDatabase> Connection;
	FTessaronIndexDatabase Wrapper;
	TArray<TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe>> Indexers;
};
