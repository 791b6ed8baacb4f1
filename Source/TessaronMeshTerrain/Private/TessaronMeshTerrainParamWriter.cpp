#include "TessaronMeshTerrainActions.h"
#include "TessaronMeshTerrainCommon.h"

#include "Misc/FeedbackContext.h"
#include "MeshPartitionModifierComponent.h"
#include "MeshPartitionModifiers.h"
#include "TessaronScratchValue.h"
#include "TessaronStructTextCheck.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

#include <cmath>
#include <limits>

namespace TessaronMeshTerrainParamWriter
{
	struct FCaseInsensitiveKeyFuncs : BaseKeyFuncs<TPair<FString, UClass*>, FString>
	{
		static const FString& GetSetKey(const TPair<FString, UClass*>& Element) { return Element.Key; }
		static bool Matches(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::IgnoreCase); }
		static uint32 GetKeyHash(const FString& Key) { return GetTypeHash(Key.ToLower()); }
	};

	// The range of an integer property's type; false for a property that is not an integer.
	bool IntegerRange(const FNumericProperty* Property, double& OutMin, double& OutMax)
	{
		auto Range = [&OutMin, &OutMax](auto Tag) {
			using T = decltype(Tag);
			OutMin = double(std::numeric_limits<T>::lowest());
			OutMax = double(std::numeric_limits<T>::max());
			return true;
		};
		if (CastField<FInt8Property>(Property))
		{
			return Range(int8());
		}
		if (CastField<FInt16Property>(Property))
		{
			return Range(int16());
		}
		if (CastField<FIntProperty>(Property))
		{
			return Range(int32());
		}
		if (CastField<FInt64Property>(Property))
		{
			return Range(int64());
		}
		if (CastField<FByteProperty>(Property))
		{
			return Range(uint8());
		}
		if (CastField<FUInt16Property>(Property))
		{
			return Range(uint16());
		}
		if (CastField<FUInt32Property>(Property))
		{
			return Range(uint32());
		}
		if (CastField<FUInt64Property>(Property))
		{
			// Written through the signed setter: no negatives (they would wrap), and no more than int64 holds.
			Range(int64());
			OutMin = 0.0;
			return true;
		}
		return false;
	}

	FString OutOfRange(const FProperty* Property)
	{
		return FString::Printf(TEXT("value out of range for property '%s'"), *Property->GetName());
	}

	// Imports Text through a copy that replaces the value only once it reads back as the text asks: the import
	// alone skips a member it does not know, stops before trailing text, clamps a whole number, stores a float
	// beyond its range as infinity and drops a tag it does not know, and still succeeds. Refused is the reason
	// when the import fails; a text not stored as given adds what was not, and what the import said.
	bool ImportTextChecked(UObject* Object, const FProperty* Property, void* Storage, const FString& Text, const FString& Refused, FString& OutReason)
	{
		const Tessaron::Reflection::FScratchValue Copy(Property);
		Property->CopySingleValue(Copy.Get(), Storage);
		Tessaron::Reflection::FImportComplaints Complaints(GWarn);
		if (!Property->ImportText_Direct(*Text, Copy.Get(), Object, 0, &Complaints))
		{
			OutReason = Refused;
			return false;
		}
		FString Reason;
		if (!Tessaron::Reflection::CheckReadBack(Property, Copy.Get(), Text, Object, Reason) || !Complaints.IsEmpty())
		{
			OutReason = Complaints.Explain(FString::Printf(TEXT("%s: '%s' %s"), *Refused, *Text, Reason.IsEmpty() ? TEXT("was not taken as it is") : *Reason));
			return false;
		}
		Property->CopySingleValue(Storage, Copy.Get());
		return true;
	}
}

UClass* FTessaronMeshTerrainActions::ResolveModifierClass(const FString& TypeKey)
{
	using namespace TessaronMeshTerrainParamWriter;
	static const TSet<TPair<FString, UClass*>, FCaseInsensitiveKeyFuncs> ModifierTypeClasses = [] {
		TSet<TPair<FString, UClass*>, FCaseInsensitiveKeyFuncs> Table;
		Table.Add({TEXT("remesh"), URemeshModifier::StaticClass()});
		Table.Add({TEXT("tessellate"), URemeshModifier::StaticClass()});
		Table.Add({TEXT("noise"), UNoiseModifier::StaticClass()});
		Table.Add({TEXT("boolean"), UBooleanModifier::StaticClass()});
		Table.Add({TEXT("mesh_project"), UMeshProjectModifier::StaticClass()});
		Table.Add({TEXT("texture_patch"), UTexturePatchModifier::StaticClass()});
		Table.Add({TEXT("patch"), UPatchModifier::StaticClass()});
		Table.Add({TEXT("instanced_patch"), UInstancedPatchModifier::StaticClass()});
		Table.Add({TEXT("spline"), USplineModifier::StaticClass()});
		Table.Add({TEXT("spline_remesh"), USplineRemeshModifier::StaticClass()});
		Table.Add({TEXT("brush"), UProjectMeshLayersModifier::StaticClass()});
		Table.Add({TEXT("lattice"), ULatticeModifier::StaticClass()});
		Table.Add({TEXT("instanced_projection"), UInstancedProjectionModifier::StaticClass()});
		Table.Add({TEXT("simple_write"), USimpleWriteModifier::StaticClass()});
		Table.Add({TEXT("weight_utility"), UWeightUtilityModifier::StaticClass()});
		return Table;
	}();
	const TPair<FString, UClass*>* Found = ModifierTypeClasses.Find(TypeKey);
	return Found ? Found->Value : nullptr;
}

FProperty* FTessaronMeshTerrainActions::FindParamProperty(UClass* Class, const FString& Key)
{
	if (!Class || Key.IsEmpty())
	{
		return nullptr;
	}
	if (FProperty* Exact = Class->FindPropertyByName(FName(*Key)))
	{
		return Exact;
	}
	TArray<FString> Pieces;
	Key.ParseIntoArray(Pieces, TEXT("_"), true);
	FString Pascal;
	for (FString& Piece : Pieces)
	{
		if (Piece[0] >= TEXT('a') && Piece[0] <= TEXT('z'))
		{
			Piece[0] = TCHAR(Piece[0] - TEXT('a') + TEXT('A'));
		}
		Pascal += Piece;
	}
	if (!Pascal.IsEmpty())
	{
		if (FProperty* Joined = Class->FindPropertyByName(FName(*Pascal)))
		{
			return Joined;
		}
	}
	const FString Stripped = Key.Replace(TEXT("_"), TEXT(""));
	for (TFieldIterator<FProperty> It(Class, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated); It; ++It)
	{
		if (It->GetName().Replace(TEXT("_"), TEXT("")).Equals(Stripped, ESearchCase::IgnoreCase))
		{
			return *It;
		}
	}
	return nullptr;
}

bool FTessaronMeshTerrainActions::SetPropertyFromJson(UObject* Object, FProperty* Property, const TSharedPtr<FJsonValue>& Value, FString& OutReason)
{
	using namespace TessaronMeshTerrainParamWriter;
	if (!Object || !Property || !Value.IsValid())
	{
		OutReason = TEXT("nothing to write");
		return false;
	}
	void* Storage = Property->ContainerPtrToValuePtr<void>(Object, 0);
	if (FBoolProperty* Bool = CastField<FBoolProperty>(Property))
	{
		Bool->SetPropertyValue(Storage, Value->AsBool());
		return true;
	}
	if (FObjectPropertyBase* ObjectProperty = CastField<FObjectPropertyBase>(Property))
	{
		const FString Path = Value->AsString();
		if (Path.IsEmpty())
		{
			// Clearing a reference can cut a modifier off its terrain (affected_mesh_partition) or its host
			// (attach_parent) and lose it from the stack while its actor stays: refused.
			OutReason = FString::Printf(TEXT("empty reference for property '%s': give an asset or object path"), *Property->GetName());
			return false;
		}
		UObject* Loaded = StaticLoadObject(ObjectProperty->PropertyClass, nullptr, *Path, nullptr, LOAD_None);
		if (!Loaded)
		{
			OutReason = FString::Printf(TEXT("could not load asset '%s' for property '%s'"), *Path, *Property->GetName());
			return false;
		}
		ObjectProperty->SetObjectPropertyValue(Storage, Loaded);
		return true;
	}
	if (FNumericProperty* Numeric = CastField<FNumericProperty>(Property))
	{
		if (Numeric->IsEnum() && Value->Type == EJson::String)
		{
			return ImportTextChecked(Object, Property, Storage, Value->AsString(), FString::Printf(TEXT("bad enum value for '%s'"), *Property->GetName()),
				OutReason);
		}
		// Text that is no number, null, an array or an object would otherwise be written as 0 and listed as applied.
		double Number = 0.0;
		if (!Value->TryGetNumber(Number))
		{
			OutReason = FString::Printf(TEXT("value for property '%s' is not a number"), *Property->GetName());
			return false;
		}
		if (!std::isfinite(Number))
		{
			OutReason = OutOfRange(Property);
			return false;
		}
		if (Numeric->IsFloatingPoint())
		{
			if (CastField<FFloatProperty>(Property) && FMath::Abs(Number) > double(std::numeric_limits<float>::max()))
			{
				OutReason = OutOfRange(Property);
				return false;
			}
			Numeric->SetFloatingPointPropertyValue(Storage, Number);
			return true;
		}
		// Truncated toward zero, then written only when the property's type holds it (no wrapping).
		const double Truncated = std::trunc(Number);
		double Min = 0.0;
		double Max = 0.0;
		if (!IntegerRange(Numeric, Min, Max) || Truncated < Min || Truncated >= Max + 1.0)
		{
			OutReason = OutOfRange(Property);
			return false;
		}
		Numeric->SetIntPropertyValue(Storage, static_cast<int64>(Truncated));
		return true;
	}
	const FString Refused = FString::Printf(TEXT("could not parse value for property '%s'"), *Property->GetName());
	// A list or an object is no text: its string conversion is empty, which would clear a string or a name.
	if (Value->Type == EJson::Array || Value->Type == EJson::Object)
	{
		OutReason = Refused;
		return false;
	}
	const FString Text = Value->Type == EJson::Number ? FString::SanitizeFloat(Value->AsNumber(), 1) : Value->AsString();
	return ImportTextChecked(Object, Property, Storage, Text, Refused, OutReason);
}

void FTessaronMeshTerrainActions::ApplyParamsToObject(UObject* Object, const TSharedPtr<FJsonObject>& Params, TArray<FString>& OutApplied,
	TArray<FString>& OutUnknown)
{
	if (!Object || !Params.IsValid())
	{
		return;
	}
	for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Params->Values)
	{
		FProperty* Property = FindParamProperty(Object->GetClass(), Member.Key);
		if (!Property)
		{
			OutUnknown.Add(Member.Key);
			continue;
		}
		FString Reason;
		if (SetPropertyFromJson(Object, Property, Member.Value, Reason))
		{
			OutApplied.Add(Property->GetName());
		}
		else
		{
			OutUnknown.Add(FString::Printf(TEXT("%s (%s)"), *Member.Key, *Reason));
		}
	}
}

bool FTessaronMeshTerrainActions::ModifierToJson(TArray<TSharedPtr<FJsonValue>>& OutArray, UModifierComponent* Modifier)
{
	if (!Modifier)
	{
		return true;
	}
	const AActor* Host = Modifier->GetOwner();
	TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
	Entry->SetStringField(TEXT("component"), Modifier->GetName());
	Entry->SetStringField(TEXT("host_actor"), Host ? Host->GetActorLabel() : FString());
	Entry->SetStringField(TEXT("class"), Modifier->GetClass()->GetName());
	Entry->SetStringField(TEXT("layer_type"), Modifier->PriorityLayer.Name.ToString());
	Entry->SetNumberField(TEXT("priority"), Modifier->SubPriority);
	OutArray.Add(MakeShared<FJsonValueObject>(Entry));
	return true;
}
