/*
 * Writes the members of a JSON object to the properties of one object and tallies the outcome.
 * WritePropertiesObject sends a plain key to a property of the owner and a dotted key to a
 * component of an owning actor. Every attempt passes through Record, which updates the counters
 * and keeps the detailed result under the member's name. One failed member does not stop the rest,
 * so a result can hold both successes and failures. ToJson then turns the tally into the answer.
 */
#include "TessaronPropertyWriter.h"
#include "TessaronPropertyPath.h"

#include "Components/ActorComponent.h"
#include "GameFramework/Actor.h"
#include "UObject/UnrealType.h"

namespace BulkPropertyWriteImpl
{
	using namespace Tessaron::PropertyWriter;

	// These names are left out of the write altogether and show up in no counter. The whole key is
	// compared, so "Mesh.debug" is still treated as a component property.
	bool IsSkippedMember(const FString& Name)
	{
		return Name.Equals(TEXT("debug"), ESearchCase::IgnoreCase) || Name.Equals(TEXT("strict"), ESearchCase::IgnoreCase)
			|| Name.Equals(TEXT("save"), ESearchCase::IgnoreCase);
	}

	// The route counter a successful write counts in, or null for routes counted only as written.
	int32* RouteCounter(FBulkWriteResult& Result, const FString& Path)
	{
		// Matching by prefix groups the variants of a route: "object_null" and "object_loaded"
		// both count as object loads. "soft_object_loaded" does not begin with "object", so it
		// adds to Written alone.
		if (Path.StartsWith(TEXT("fast_path"), ESearchCase::IgnoreCase))
		{
			return &Result.FastPath;
		}
		if (Path.StartsWith(TEXT("struct"), ESearchCase::IgnoreCase))
		{
			return &Result.StructTyped;
		}
		if (Path.StartsWith(TEXT("object"), ESearchCase::IgnoreCase))
		{
			return &Result.ObjectLoad;
		}
		if (Path.StartsWith(TEXT("array"), ESearchCase::IgnoreCase))
		{
			return &Result.Arrays;
		}
		if (Path.StartsWith(TEXT("map"), ESearchCase::IgnoreCase))
		{
			return &Result.Maps;
		}
		if (Path.Equals(TEXT("import_text"), ESearchCase::IgnoreCase))
		{
			return &Result.ImportText;
		}
		return nullptr;
	}

	// The route is read from Write before the last line moves it into the map; the order must stay
	// that way.
	void Record(FBulkWriteResult& Result, const FString& MemberName, FWriteResult&& Write)
	{
		if (Write.bSuccess)
		{
			++Result.Written;
			if (int32* Counter = RouteCounter(Result, Write.Path))
			{
				++*Counter;
			}
		}
		else
		{
			++Result.Failed;
		}
		// The map's keys ignore case, so a member differing only in case replaces the earlier entry.
		Result.WriteVerify.Add(MemberName, MoveTemp(Write));
	}

	// Fails without touching anything when the component or property is missing. Only a missing
	// property is listed in UnknownProperties, under the full dotted key; a missing component
	// appears just as a failed write.
	FWriteResult WriteComponentMember(AActor* Actor, const FString& MemberName, const FString& ComponentName, const FString& PropertyName,
		const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options, FBulkWriteResult& Result)
	{
		UActorComponent* Component = FindComponentByName(Actor, ComponentName);
		if (!Component)
		{
			return FWriteResult::Fail(FString::Printf(TEXT("component '%s' not found on actor"), *ComponentName));
		}
		FProperty* Property = Component->GetClass()->FindPropertyByName(FName(*PropertyName));
		if (!Property)
		{
			Result.UnknownProperties.Add(MemberName);
			return FWriteResult::Fail(FString::Printf(TEXT("property '%s' not found on component %s"), *PropertyName, *Component->GetClass()->GetName()));
		}
		return WriteProperty(Component, Property, Value, Options);
	}
}

namespace Tessaron::PropertyWriter
{
	using namespace BulkPropertyWriteImpl;

	// Adds up the numbers only. UnknownProperties and WriteVerify of Other are not carried over,
	// so a caller who needs them must take them from Other.
	void FBulkWriteResult::MergeCounters(const FBulkWriteResult& Other)
	{
		Written += Other.Written;
		Failed += Other.Failed;
		FastPath += Other.FastPath;
		ImportText += Other.ImportText;
		SetEditorProp += Other.SetEditorProp;
		ObjectLoad += Other.ObjectLoad;
		StructTyped += Other.StructTyped;
		Arrays += Other.Arrays;
		Maps += Other.Maps;
	}

	TSharedPtr<FJsonObject> FBulkWriteResult::ToJson(bool bIncludeWriteVerify) const
	{
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetNumberField(TEXT("written"), Written);
		Json->SetNumberField(TEXT("failed"), Failed);
		Json->SetNumberField(TEXT("fast_path"), FastPath);
		Json->SetNumberField(TEXT("import_text"), ImportText);
		Json->SetNumberField(TEXT("set_editor_prop"), SetEditorProp);
		Json->SetNumberField(TEXT("object_load"), ObjectLoad);
		Json->SetNumberField(TEXT("struct_typed"), StructTyped);
		Json->SetNumberField(TEXT("arrays"), Arrays);
		Json->SetNumberField(TEXT("maps"), Maps);
		// Left out when empty, while the counters above are written even when zero.
		if (UnknownProperties.Num() > 0)
		{
			TArray<TSharedPtr<FJsonValue>> Names;
			for (const FString& Name : UnknownProperties)
			{
				Names.Add(MakeShared<FJsonValueString>(Name));
			}
			Json->SetArrayField(TEXT("unknown_properties"), Names);
		}
		if (bIncludeWriteVerify && WriteVerify.Num() > 0)
		{
			TSharedPtr<FJsonObject> Entries = MakeShared<FJsonObject>();
			for (const TPair<FString, FWriteResult>& Entry : WriteVerify)
			{
				TSharedPtr<FJsonObject> Row = MakeShared<FJsonObject>();
				Row->SetBoolField(TEXT("ok"), Entry.Value.bSuccess);
				// Empty texts are omitted, and an error is given only for a failed write, so "ok"
				// is the one field a reader can rely on in each row.
				if (!Entry.Value.Path.IsEmpty())
				{
					Row->SetStringField(TEXT("path"), Entry.Value.Path);
				}
				if (!Entry.Value.ValueRepr.IsEmpty())
				{
					Row->SetStringField(TEXT("value_repr"), Entry.Value.ValueRepr);
				}
				if (!Entry.Value.bSuccess && !Entry.Value.Error.IsEmpty())
				{
					Row->SetStringField(TEXT("error"), Entry.Value.Error);
				}
				Entries->SetObjectField(Entry.Key, Row);
			}
			Json->SetObjectField(TEXT("write_verify"), Entries);
		}
		return Json;
	}

	UActorComponent* FindComponentByName(const AActor* Actor, const FString& Name)
	{
		// One rule for naming components, shared with property paths.
		return Tessaron::PropertyPath::FindComponentOnActor(const_cast<AActor*>(Actor), Name);
	}

	FBulkWriteResult WritePropertiesObject(UObject* Owner, const TSharedPtr<FJsonObject>& Members, const FWriteOptions& Options)
	{
		FBulkWriteResult Result;
		if (!Owner || !Members.IsValid())
		{
			// Nothing was attempted, so the result has zero in both Written and Failed.
			return Result;
		}
		Result.WriteVerify.Reserve(Members->Values.Num());
		// The class flag is tested before the static_cast, which does no check of its own. Null
		// here means that dotted keys are refused below.
		AActor* Actor = Owner->GetClass()->HasAnyCastFlag(CASTCLASS_AActor) ? static_cast<AActor*>(Owner) : nullptr;
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Members->Values)
		{
			const FString& Name = Member.Key;
			if (IsSkippedMember(Name))
			{
				continue;
			}
			int32 Dot = INDEX_NONE;
			// Splits at the first dot: "Mesh.Offset.X" gives component "Mesh" and property name
			// "Offset.X", which is looked up as a single name.
			if (Name.FindChar(TEXT('.'), Dot))
			{
				if (!Actor)
				{
					Record(Result, Name, FWriteResult::Fail(FString::Printf(TEXT("dotted key '%s' requires an actor owner"), *Name)));
					continue;
				}
				// Both calls change Result, but the component write finishes before Record runs,
				// so an unknown property is listed before its failure is counted.
				Record(Result, Name, WriteComponentMember(Actor, Name, Name.Left(Dot), Name.RightChop(Dot + 1), Member.Value, Options, Result));
				continue;
			}
			FProperty* Property = Owner->GetClass()->FindPropertyByName(FName(*Name));
			if (!Property)
			{
				Result.UnknownProperties.Add(Name);
				Record(Result, Name, FWriteResult::Fail(FString::Printf(TEXT("property '%s' not found on %s"), *Name, *Owner->GetClass()->GetName())));
				continue;
			}
			Record(Result, Name, WriteProperty(Owner, Property, Member.Value, Options));
		}
		return Result;
	}
}
