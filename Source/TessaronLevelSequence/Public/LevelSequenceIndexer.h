#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"
#include "TessaronIndexer.h"

class FSQLiteDatabase;
class UMovieScene;
class UMovieSceneEventTrack;
class ULevelSequence;

// Writes one level sequence's bindings, director, director functions and variables, and event sections
// into the level_sequence_* tables of the project index. Called by the index module, one call at a time.
class TESSARONLEVELSEQUENCE_API FLevelSequenceIndexer : public ITessaronIndexer
{
public:
	FLevelSequenceIndexer() = default;

	TArray<FString> GetSupportedClasses() const override;
	bool IndexAsset(const FAssetData& AssetData, UObject* Asset, FTessaronIndexDatabase& Database, int64 AssetId) override;
	FString GetName() const override;
	// Removes every row of the removed packages' sequences, so a sequence deleted since the last pass
	// leaves the index with the next incremental pass. Changed packages are left to IndexAsset: false when
	// any is named.
	bool IndexScoped(const TSet<FString>& ChangedPackages, const TSet<FString>& RemovedPackages, FTessaronIndexDatabase& Database) override;

	// The table and index statements, in the order they run.
	static TArrayView<const TCHAR* const> GetSchemaStatements();

	// The parameter list of a node's pins in the given direction, as pretty-printed JSON.
	static FString BuildPinSignatureJson(const TArray<UEdGraphPin*>& Pins, EEdGraphPinDirection Direction);

	struct FDirectorFunctionEntry
	{
		FString Name;
		FString Kind;
		FString SignatureJson;
	};

	struct FBindingDescription
	{
		FString Name;
		FString Kind;
		FString BoundClass;
		FString CustomBindingClass;
		FString CustomBindingPretty;
	};

private:
	void EnsureTables(FSQLiteDatabase& Db);
	static void ExecuteWithId(FSQLiteDatabase* Db, const TCHAR* Sql, int64 Id);
	// Deletes the rows of one sequence: its bindings and events by asset id, its director by row id.
	static void DeleteSequenceRows(FSQLiteDatabase& Db, int64 AssetId, int64 DirectorId);
	static void DescribeBinding(const ULevelSequence& Sequence, UMovieScene* MovieScene, const FGuid& Guid, int32 ReferenceIndex, FBindingDescription& Out);
	static void IndexEventTrack(const UMovieSceneEventTrack& Track, FSQLiteDatabase* Db, int64 AssetId, const FString& GuidText,
		const FString& BindingName, const FString& BindingKind, const FString& BoundClass, const TMap<FName, int64>& FunctionIdsByName);
	static void InsertEventBindingRow(FSQLiteDatabase* Db, int64 AssetId, const FString& GuidText, const FString& BindingName,
		const FString& BindingKind, const FString& BoundClass, const FString& SectionKind, const FString& FunctionName, int64 FunctionId);

	bool bTablesCreated = false;
	// The connection the tables were last made on: a recreated database gets them again.
	FSQLiteDatabase* TablesConnection = nullptr;
};
