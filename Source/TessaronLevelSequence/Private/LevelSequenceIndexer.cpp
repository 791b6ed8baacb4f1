#include "LevelSequenceIndexer.h"

#include "Bindings/MovieSceneCustomBinding.h"
#include "EdGraph/EdGraph.h"
#include "EdGraphSchema_K2.h"
#include "Engine/Blueprint.h"
#include "K2Node_CustomEvent.h"
#include "K2Node_FunctionEntry.h"
#include "LevelSequence.h"
#include "Misc/PackageName.h"
#include "MovieScene.h"
#include "MovieSceneBindingReferences.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "SQLiteDatabase.h"
#include "SQLitePreparedStatement.h"
#include "Sections/MovieSceneEventRepeaterSection.h"
#include "Sections/MovieSceneEventTriggerSection.h"
#include "Serialization/JsonWriter.h"
#include "TessaronIndexDatabase.h"
#include "Tracks/MovieSceneEventTrack.h"
#include "UObject/UnrealType.h"

namespace LevelSequenceIndexerSql
{
	const TCHAR* const SelectDirectorByPath = TEXT("SELECT id, ls_asset_id FROM level_sequence_directors WHERE ls_path = ?");
	const TCHAR* const DeleteEventRows = TEXT("DELETE FROM level_sequence_event_bindings WHERE ls_asset_id = ?");
	const TCHAR* const DeleteBindingRows = TEXT("DELETE FROM level_sequence_bindings WHERE ls_asset_id = ?");
	const TCHAR* const DeleteFunctionRows = TEXT("DELETE FROM level_sequence_director_functions WHERE director_id = ?");
	const TCHAR* const DeleteVariableRows = TEXT("DELETE FROM level_sequence_director_variables WHERE director_id = ?");
	const TCHAR* const DeleteDirectorRow = TEXT("DELETE FROM level_sequence_directors WHERE id = ?");
	const TCHAR* const InsertDirector = TEXT("INSERT INTO level_sequence_directors (ls_asset_id, ls_path, director_bp_name, function_count, variable_count) VALUES (?, ?, ?, ?, ?)");
	const TCHAR* const InsertFunction = TEXT("INSERT INTO level_sequence_director_functions (director_id, name, kind, signature_json) VALUES (?, ?, ?, ?)");
	const TCHAR* const InsertVariable = TEXT("INSERT INTO level_sequence_director_variables (director_id, name, type) VALUES (?, ?, ?)");
	const TCHAR* const InsertBinding = TEXT("INSERT INTO level_sequence_bindings (ls_asset_id, binding_guid, binding_index, name, kind, bound_class,  custom_binding_class, custom_binding_pretty, track_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
	const TCHAR* const InsertEventBinding = TEXT("INSERT INTO level_sequence_event_bindings (ls_asset_id, binding_guid, binding_name, binding_kind, bound_class,  section_kind, fires_function_name, fires_function_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
	const TCHAR* const ResolveFunctionIds = TEXT("UPDATE level_sequence_event_bindings AS b SET fires_function_id = (  SELECT f.id FROM level_sequence_director_functions f   JOIN level_sequence_directors d ON f.director_id = d.id   WHERE d.ls_asset_id = ? AND f.name = b.fires_function_name   LIMIT 1) WHERE b.ls_asset_id = ? AND b.fires_function_id IS NULL AND b.fires_function_name IS NOT NULL");
	const TCHAR* const CountTables = TEXT("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'level\\_sequence\\_%' ESCAPE '\\'");

	void BindTextOrNull(FSQLitePreparedStatement& Statement, int32 Index, const FString& Value)
	{
		if (Value.IsEmpty())
		{
			Statement.SetBindingValueByIndex(Index, nullptr);
		}
		else
		{
			Statement.SetBindingValueByIndex(Index, Value);
		}
	}

	FString GuidText(const FGuid& Guid)
	{
		FString Text;
		Guid.AppendString(Text, EGuidFormats::Digits);
		return Text;
	}

	int32 CountReferences(const FMovieSceneBindingReferences* References, const FGuid& Guid)
	{
		int32 Count = 0;
		if (References)
		{
			for (const FMovieSceneBindingReference& Reference : References->GetReferences())
			{
				Count += Reference.ID == Guid ? 1 : 0;
			}
		}
		return Count;
	}

	bool IsExecuteUbergraph(const FString& Name)
	{
		return Name.Equals(TEXT("ExecuteUbergraph"), ESearchCase::IgnoreCase) || Name.StartsWith(TEXT("ExecuteUbergraph_"), ESearchCase::IgnoreCase);
	}
}

TArray<FString> FLevelSequenceIndexer::GetSupportedClasses() const
{
	return {TEXT("LevelSequence")};
}

FString FLevelSequenceIndexer::GetName() const
{
	return TEXT("LevelSequence");
}

void FLevelSequenceIndexer::EnsureTables(FSQLiteDatabase& Db)
{
	if (bTablesCreated && TablesConnection == &Db)
	{
		// The index module may have recreated the file behind the same connection object.
		FSQLitePreparedStatement Probe(Db, LevelSequenceIndexerSql::CountTables);
		int64 Tables = 0;
		if (Probe.Step() == ESQLitePreparedStatementStepResult::Row && Probe.GetColumnValueByIndex(0, Tables) && Tables >= 5)
		{
			return;
		}
	}
	for (const TCHAR* Statement : GetSchemaStatements())
	{
		Db.Execute(Statement);
	}
	bTablesCreated = true;
	TablesConnection = &Db;
}

void FLevelSequenceIndexer::DeleteSequenceRows(FSQLiteDatabase& Db, int64 AssetId, int64 DirectorId)
{
	using namespace LevelSequenceIndexerSql;
	if (AssetId > 0)
	{
		ExecuteWithId(&Db, DeleteEventRows, AssetId);
		ExecuteWithId(&Db, DeleteBindingRows, AssetId);
	}
	if (DirectorId > 0)
	{
		ExecuteWithId(&Db, DeleteFunctionRows, DirectorId);
		ExecuteWithId(&Db, DeleteVariableRows, DirectorId);
		ExecuteWithId(&Db, DeleteDirectorRow, DirectorId);
	}
}

bool FLevelSequenceIndexer::IndexScoped(const TSet<FString>& ChangedPackages, const TSet<FString>& RemovedPackages, FTessaronIndexDatabase& Database)
{
	FSQLiteDatabase* Db = Database.Database;
	if (!Db)
	{
		return false;
	}
	EnsureTables(*Db);
	for (const FString& Package : RemovedPackages)
	{
		// A sequence's rows hang off its asset id (bindings, events) and its object path (director); the
		// assets row may already be gone, so the director is also found by the path the package's asset had.
		TArray<int64> AssetIds;
		TArray<FString> ObjectPaths;
		ObjectPaths.Add(Package + TEXT(".") + FPackageName::GetShortName(Package));
		{
			FSQLitePreparedStatement Assets;
			if (Assets.Create(*Db, TEXT("SELECT id, path FROM assets WHERE package_path = ?")))
			{
				Assets.SetBindingValueByIndex(1, Package);
				while (Assets.Step() == ESQLitePreparedStatementStepResult::Row)
				{
					int64 Id = 0;
					FString Path;
					Assets.GetColumnValueByIndex(0, Id);
					Assets.GetColumnValueByIndex(1, Path);
					AssetIds.AddUnique(Id);
					if (!Path.IsEmpty())
					{
						ObjectPaths.AddUnique(Path);
					}
				}
			}
		}
		TArray<TPair<int64, int64>> Directors;
		for (const FString& Path : ObjectPaths)
		{
			FSQLitePreparedStatement Lookup;
			if (Lookup.Create(*Db, LevelSequenceIndexerSql::SelectDirectorByPath))
			{
				Lookup.SetBindingValueByIndex(1, Path);
				while (Lookup.Step() == ESQLitePreparedStatementStepResult::Row)
				{
					int64 DirectorId = 0;
					int64 AssetId = 0;
					Lookup.GetColumnValueByIndex(0, DirectorId);
					Lookup.GetColumnValueByIndex(1, AssetId);
					Directors.Add({DirectorId, AssetId});
				}
			}
		}
		for (const int64 AssetId : AssetIds)
		{
			DeleteSequenceRows(*Db, AssetId, -1);
		}
		for (const TPair<int64, int64>& Director : Directors)
		{
			DeleteSequenceRows(*Db, Director.Value, Director.Key);
		}
	}
	return ChangedPackages.Num() == 0;
}

void FLevelSequenceIndexer::ExecuteWithId(FSQLiteDatabase* Db, const TCHAR* Sql, int64 Id)
{
	if (!Db)
	{
		return;
	}
	FSQLitePreparedStatement Statement;
	if (Statement.Create(*Db, Sql))
	{
		Statement.SetBindingValueByIndex(1, Id);
		Statement.Execute();
	}
	Statement.Destroy();
}

FString FLevelSequenceIndexer::BuildPinSignatureJson(const TArray<UEdGraphPin*>& Pins, EEdGraphPinDirection Direction)
{
	FString Out;
	TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Out);
	Writer->WriteArrayStart();
	for (const UEdGraphPin* Pin : Pins)
	{
		if (!Pin || Pin->bHidden || Pin->Direction != Direction || Pin->PinType.PinCategory == UEdGraphSchema_K2::PC_Exec
			|| Pin->PinName == UEdGraphSchema_K2::PN_Then || Pin->PinName == UEdGraphSchema_K2::PN_Execute || Pin->PinName == UEdGraphSchema_K2::PN_Self)
		{
			continue;
		}
		Writer->WriteObjectStart();
		Writer->WriteValue(TEXT("name"), Pin->PinName.ToString());
		Writer->WriteValue(TEXT("type"), UEdGraphSchema_K2::TypeToText(Pin->PinType).ToString());
		Writer->WriteObjectEnd();
	}
	Writer->WriteArrayEnd();
	Writer->Close();
	return Out;
}

void FLevelSequenceIndexer::DescribeBinding(const ULevelSequence& Sequence, UMovieScene* MovieScene, const FGuid& Guid, int32 ReferenceIndex, FBindingDescription& Out)
{
	Out = FBindingDescription();
	if (!MovieScene)
	{
		return;
	}
	const FMovieScenePossessable* Possessable = MovieScene->FindPossessable(Guid);
	const FMovieSceneSpawnable* Spawnable = MovieScene->FindSpawnable(Guid);
	if (Possessable)
	{
		Out.Name = Possessable->GetName();
		if (const UClass* PossessedClass = Possessable->GetPossessedObjectClass())
		{
			Out.BoundClass = PossessedClass->GetName();
		}
	}
	else if (Spawnable)
	{
		Out.Name = Spawnable->GetName();
		Out.Kind = TEXT("spawnable");
		if (const UObject* Template = Spawnable->GetObjectTemplate())
		{
			Out.BoundClass = Template->GetClass()->GetName();
		}
	}
	const FMovieSceneBindingReferences* References = Sequence.GetBindingReferences();
	const UMovieSceneCustomBinding* Custom = References ? References->GetCustomBinding(Guid, ReferenceIndex) : nullptr;
	if (Custom)
	{
		Out.CustomBindingClass = Custom->GetClass()->GetName();
		Out.CustomBindingPretty = Custom->GetBindingTypePrettyName().ToString();
		if (const UClass* Bound = Custom->GetBoundObjectClass())
		{
			Out.BoundClass = Bound->GetName();
		}
		if (Custom->IsA<UMovieSceneSpawnableBindingBase>())
		{
			Out.Kind = TEXT("spawnable");
		}
		else if (Custom->IsA<UMovieSceneReplaceableBindingBase>())
		{
			Out.Kind = TEXT("replaceable");
		}
		else
		{
			Out.Kind = TEXT("custom");
		}
	}
	else if (Out.Kind.IsEmpty())
	{
		Out.Kind = Possessable ? TEXT("possessable") : TEXT("unknown");
	}
}

void FLevelSequenceIndexer::InsertEventBindingRow(FSQLiteDatabase* Db, int64 AssetId, const FString& GuidText, const FString& BindingName,
	const FString& BindingKind, const FString& BoundClass, const FString& SectionKind, const FString& FunctionName, int64 FunctionId)
{
	if (!Db)
	{
		return;
	}
	FSQLitePreparedStatement Statement;
	if (Statement.Create(*Db, LevelSequenceIndexerSql::InsertEventBinding))
	{
		Statement.SetBindingValueByIndex(1, AssetId);
		LevelSequenceIndexerSql::BindTextOrNull(Statement, 2, GuidText);
		LevelSequenceIndexerSql::BindTextOrNull(Statement, 3, BindingName);
		LevelSequenceIndexerSql::BindTextOrNull(Statement, 4, BindingKind);
		LevelSequenceIndexerSql::BindTextOrNull(Statement, 5, BoundClass);
		Statement.SetBindingValueByIndex(6, SectionKind);
		LevelSequenceIndexerSql::BindTextOrNull(Statement, 7, FunctionName);
		if (FunctionId >= 1)
		{
			Statement.SetBindingValueByIndex(8, FunctionId);
		}
		else
		{
			Statement.SetBindingValueByIndex(8, nullptr);
		}
		Statement.Execute();
	}
	Statement.Destroy();
}

void FLevelSequenceIndexer::IndexEventTrack(const UMovieSceneEventTrack& Track, FSQLiteDatabase* Db, int64 AssetId, const FString& GuidText,
	const FString& BindingName, const FString& BindingKind, const FString& BoundClass, const TMap<FName, int64>& FunctionIdsByName)
{
	auto WriteEvent = [&](const TCHAR* SectionKind, const FMovieSceneEvent& Event)
	{
		FString FunctionName;
		if (Event.Ptrs.Function)
		{
			FunctionName = Event.Ptrs.Function->GetName();
		}
		else if (!Event.FunctionName.IsNone())
		{
			FunctionName = Event.FunctionName.ToString();
		}
		int64 FunctionId = -1;
		if (!FunctionName.IsEmpty())
		{
			if (const int64* Found = FunctionIdsByName.Find(FName(*FunctionName)))
			{
				FunctionId = *Found;
			}
		}
		InsertEventBindingRow(Db, AssetId, GuidText, BindingName, BindingKind, BoundClass, SectionKind, FunctionName, FunctionId);
	};

	for (const UMovieSceneSection* Section : Track.GetAllSections())
	{
		if (const UMovieSceneEventTriggerSection* Trigger = Cast<UMovieSceneEventTriggerSection>(Section))
		{
			const TArray<FMovieSceneEvent>& Events = Trigger->EventChannel.GetData().GetValues();
			if (Events.Num() == 0)
			{
				InsertEventBindingRow(Db, AssetId, GuidText, BindingName, BindingKind, BoundClass, TEXT("trigger"), FString(), -1);
			}
			for (const FMovieSceneEvent& Event : Events)
			{
				WriteEvent(TEXT("trigger"), Event);
			}
		}
		else if (const UMovieSceneEventRepeaterSection* Repeater = Cast<UMovieSceneEventRepeaterSection>(Section))
		{
			WriteEvent(TEXT("repeater"), Repeater->Event);
		}
	}
}

bool FLevelSequenceIndexer::IndexAsset(const FAssetData& AssetData, UObject* Asset, FTessaronIndexDatabase& Database, int64 AssetId)
{
	using namespace LevelSequenceIndexerSql;

	FSQLiteDatabase* Db = Database.Database;
	if (Db)
	{
		EnsureTables(*Db);
	}
	ULevelSequence* Sequence = Cast<ULevelSequence>(Asset);
	if (!Db || !Sequence)
	{
		return false;
	}

	const FString Path = Sequence->GetPathName();
	int64 OldDirectorId = -1;
	int64 OldAssetId = -1;
	{
		FSQLitePreparedStatement Lookup;
		if (Lookup.Create(*Db, SelectDirectorByPath, ESQLitePreparedStatementFlags::Persistent))
		{
			Lookup.SetBindingValueByIndex(1, Path);
			if (Lookup.Step() == ESQLitePreparedStatementStepResult::Row)
			{
				Lookup.GetColumnValueByIndex(0, OldDirectorId);
				Lookup.GetColumnValueByIndex(1, OldAssetId);
			}
		}
		Lookup.Destroy();
	}

	ExecuteWithId(Db, DeleteEventRows, AssetId);
	ExecuteWithId(Db, DeleteBindingRows, AssetId);
	if (OldAssetId > 0 && OldAssetId != AssetId)
	{
		ExecuteWithId(Db, DeleteEventRows, OldAssetId);
		ExecuteWithId(Db, DeleteBindingRows, OldAssetId);
	}

	if (UMovieScene* MovieScene = Sequence->GetMovieScene())
	{
		const FMovieSceneBindingReferences* References = Sequence->GetBindingReferences();
		for (const FMovieSceneBinding& Binding : MovieScene->GetBindings())
		{
			const FString Guid = GuidText(Binding.GetObjectGuid());
			const int32 TrackCount = Binding.GetTracks().Num();
			const int32 ReferenceCount = References ? FMath::Max(1, CountReferences(References, Binding.GetObjectGuid())) : 1;
			for (int32 Index = 0; Index < ReferenceCount; ++Index)
			{
				FBindingDescription Description;
				DescribeBinding(*Sequence, MovieScene, Binding.GetObjectGuid(), Index, Description);
				FSQLitePreparedStatement Insert;
				if (Insert.Create(*Db, InsertBinding))
				{
					Insert.SetBindingValueByIndex(1, AssetId);
					Insert.SetBindingValueByIndex(2, Guid);
					Insert.SetBindingValueByIndex(3, Index);
					BindTextOrNull(Insert, 4, Description.Name);
					Insert.SetBindingValueByIndex(5, Description.Kind);
					BindTextOrNull(Insert, 6, Description.BoundClass);
					BindTextOrNull(Insert, 7, Description.CustomBindingClass);
					BindTextOrNull(Insert, 8, Description.CustomBindingPretty);
					Insert.SetBindingValueByIndex(9, TrackCount);
					Insert.Execute();
				}
				Insert.Destroy();
			}
		}
	}

	UBlueprint* Director = Sequence->GetDirectorBlueprint();
	if (!Director)
	{
		if (OldDirectorId > 0)
		{
			ExecuteWithId(Db, DeleteFunctionRows, OldDirectorId);
			ExecuteWithId(Db, DeleteVariableRows, OldDirectorId);
			ExecuteWithId(Db, DeleteDirectorRow, OldDirectorId);
		}
		return true;
	}

	TArray<FDirectorFunctionEntry> Functions;
	for (const UEdGraph* Graph : Director->FunctionGraphs)
	{
		if (!Graph)
		{
			continue;
		}
		FString Signature = TEXT("[]");
		for (const UEdGraphNode* Node : Graph->Nodes)
		{
			if (const UK2Node_FunctionEntry* Entry = Cast<UK2Node_FunctionEntry>(Node))
			{
				Signature = BuildPinSignatureJson(Entry->Pins, EGPD_Output);
				break;
			}
		}
		Functions.Add({Graph->GetName(), TEXT("user"), Signature});
	}
	for (const UEdGraph* Graph : Director->UbergraphPages)
	{
		if (!Graph)
		{
			continue;
		}
		for (const UEdGraphNode* Node : Graph->Nodes)
		{
			if (const UK2Node_CustomEvent* Event = Cast<UK2Node_CustomEvent>(Node))
			{
				Functions.Add({Event->CustomFunctionName.ToString(), TEXT("custom_event"), BuildPinSignatureJson(Event->Pins, EGPD_Output)});
			}
		}
	}
	UClass* GeneratedClass = Director->GeneratedClass;
	if (GeneratedClass)
	{
		TSet<FString> Seen;
		for (const FDirectorFunctionEntry& Entry : Functions)
		{
			Seen.Add(Entry.Name);
		}
		for (TFieldIterator<UFunction> It(GeneratedClass, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated,
				 EFieldIteratorFlags::ExcludeInterfaces); It; ++It)
		{
			const UFunction* Function = *It;
			if (Function->GetOwnerClass() != GeneratedClass)
			{
				continue;
			}
			const FString Name = Function->GetName();
			if (IsExecuteUbergraph(Name) || Seen.Contains(Name))
			{
				continue;
			}
			Functions.Add({Name, TEXT("sequencer_endpoint"), TEXT("[]")});
			Seen.Add(Name);
		}
	}

	if (OldDirectorId > 0)
	{
		ExecuteWithId(Db, DeleteFunctionRows, OldDirectorId);
		ExecuteWithId(Db, DeleteVariableRows, OldDirectorId);
		ExecuteWithId(Db, DeleteDirectorRow, OldDirectorId);
	}

	int64 DirectorId = -1;
	{
		FSQLitePreparedStatement Insert;
		if (!Insert.Create(*Db, InsertDirector))
		{
			return false;
		}
		Insert.SetBindingValueByIndex(1, AssetId);
		Insert.SetBindingValueByIndex(2, Path);
		Insert.SetBindingValueByIndex(3, Director->GetName());
		Insert.SetBindingValueByIndex(4, Functions.Num());
		Insert.SetBindingValueByIndex(5, Director->NewVariables.Num());
		if (!Insert.Execute())
		{
			return false;
		}
		DirectorId = Db->GetLastInsertRowId();
	}

	TMap<FName, int64> FunctionIdsByName;
	for (const FDirectorFunctionEntry& Entry : Functions)
	{
		FSQLitePreparedStatement Insert;
		if (Insert.Create(*Db, InsertFunction))
		{
			Insert.SetBindingValueByIndex(1, DirectorId);
			Insert.SetBindingValueByIndex(2, Entry.Name);
			Insert.SetBindingValueByIndex(3, Entry.Kind);
			BindTextOrNull(Insert, 4, Entry.SignatureJson);
			if (Insert.Execute())
			{
				FunctionIdsByName.Add(FName(*Entry.Name), Db->GetLastInsertRowId());
			}
		}
	}

	for (const FBPVariableDescription& Variable : Director->NewVariables)
	{
		FSQLitePreparedStatement Insert;
		if (Insert.Create(*Db, InsertVariable))
		{
			Insert.SetBindingValueByIndex(1, DirectorId);
			Insert.SetBindingValueByIndex(2, Variable.VarName.ToString());
			Insert.SetBindingValueByIndex(3, UEdGraphSchema_K2::TypeToText(Variable.VarType).ToString());
			Insert.Execute();
		}
	}

	UMovieScene* MovieScene = Sequence->GetMovieScene();
	if (!MovieScene)
	{
		return true;
	}
	for (const UMovieSceneTrack* Track : MovieScene->GetTracks())
	{
		if (const UMovieSceneEventTrack* EventTrack = Cast<UMovieSceneEventTrack>(Track))
		{
			IndexEventTrack(*EventTrack, Db, AssetId, FString(), FString(), TEXT("master"), FString(), FunctionIdsByName);
		}
	}
	for (const FMovieSceneBinding& Binding : MovieScene->GetBindings())
	{
		FBindingDescription Description;
		DescribeBinding(*Sequence, MovieScene, Binding.GetObjectGuid(), 0, Description);
		const FString Guid = GuidText(Binding.GetObjectGuid());
		for (const UMovieSceneTrack* Track : Binding.GetTracks())
		{
			if (const UMovieSceneEventTrack* EventTrack = Cast<UMovieSceneEventTrack>(Track))
			{
				IndexEventTrack(*EventTrack, Db, AssetId, Guid, Description.Name, Description.Kind, Description.BoundClass, FunctionIdsByName);
			}
		}
	}
	{
		FSQLitePreparedStatement Update;
		if (Update.Create(*Db, ResolveFunctionIds))
		{
			Update.SetBindingValueByIndex(1, AssetId);
			Update.SetBindingValueByIndex(2, AssetId);
			Update.Execute();
		}
	}
	return true;
}
