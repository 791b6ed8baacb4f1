#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

class AActor;
class FArrayProperty;
class FProperty;
class FStructProperty;
class UActorComponent;
class UClass;
class UObject;
class UWorld;

// Writes JSON values into reflected properties: scalars straight into their storage with a read-back check,
// enums by name or index, references by asset path or actor label, the common engine structs from natural
// JSON shapes, and everything else through the engine's text import. Nothing here throws: every failure
// comes back as a result with its error text.
namespace Tessaron::PropertyWriter
{
	struct TESSARONCORE_API FWriteOptions
	{
		// After a successful write, tell the owner through PostEditChangeProperty.
		bool bPostEditChange = true;
		// References to "/Engine/" content are stored as null.
		bool bDropEngine = false;
		// Call the owner's Modify (always marking dirty) before writing.
		bool bCallModify = false;
		// Where actor references are looked up; null means the owner's world. Not owned.
		UWorld* World = nullptr;
	};

	struct TESSARONCORE_API FWriteResult
	{
		bool bSuccess = false;
		// The route the write took ("fast_path:Bool", "array", "struct:Vector" ...); empty on failure.
		FString Path;
		// Short text of the value written ("<hidden>" for a password property); empty on failure.
		FString ValueRepr;
		// Empty on success.
		FString Error;

		static FWriteResult Ok(const FString& InPath, const FString& InValueRepr);
		static FWriteResult Fail(const FString& InError);
	};

	struct TESSARONCORE_API FBulkWriteResult
	{
		int32 Written = 0;
		int32 Failed = 0;
		int32 FastPath = 0;
		int32 ImportText = 0;
		int32 SetEditorProp = 0;
		int32 ObjectLoad = 0;
		int32 StructTyped = 0;
		int32 Arrays = 0;
		int32 Maps = 0;
		// One entry per member processed, by member name, in processing order.
		TMap<FString, FWriteResult> WriteVerify;
		// Members whose property does not exist.
		TArray<FString> UnknownProperties;

		// Adds the other result's counters; its entries and unknown names are not taken.
		void MergeCounters(const FBulkWriteResult& Other);
		TSharedPtr<FJsonObject> ToJson(bool bIncludeWriteVerify) const;
	};

	// Writes Value into element 0 of Prop on Owner (Prop belongs to Owner's class or a base). A password property's
	// value text and errors never show what was written.
	TESSARONCORE_API FWriteResult WriteProperty(UObject* Owner, FProperty* Prop, const TSharedPtr<FJsonValue>& Value,
		const FWriteOptions& Options = FWriteOptions());

	// Writes every member of Members onto Owner: "Name" is a property of the owner, "Component.Name" on an actor
	// a property of that component. "debug", "strict" and "save" are skipped. A failing member stops nothing.
	TESSARONCORE_API FBulkWriteResult WritePropertiesObject(UObject* Owner, const TSharedPtr<FJsonObject>& Members,
		const FWriteOptions& Options = FWriteOptions());

	// The actor's own component whose object name is Name, else the first whose class name is Name (with or
	// without its U), ignoring case.
	TESSARONCORE_API UActorComponent* FindComponentByName(const AActor* Actor, const FString& Name);

	// The text the engine's import would read for Value: strings as they are, integral numbers without a
	// fraction, arrays and objects as pretty JSON. False for a value of no kind.
	TESSARONCORE_API bool JsonValueToImportText(const TSharedPtr<FJsonValue>& Value, FString& OutText);

	// One element of an array (ValuePtr is the element's address); never notifies.
	TESSARONCORE_API FWriteResult WriteArrayElement(const FWriteOptions& Options, FProperty* Inner, void* ValuePtr,
		const TSharedPtr<FJsonValue>& Value);

	// An enum property, or a byte property with an enum, at ValuePtr.
	TESSARONCORE_API FWriteResult WriteEnumValue(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value);

	// Object and soft references ---------------------------------------------------------------------------

	enum class EActorLookup : uint8
	{
		NotApplicable,
		Found,
		NotFound,
		Ambiguous,
	};

	// An actor of Options.World by full path, unique label or object name, when Class is an actor class.
	TESSARONCORE_API EActorLookup ResolveActorReference(UClass* Class, const FString& Text, const FWriteOptions& Options, UObject*& OutObject,
		FString& OutError);

	// Object and class references (soft ones go on to WriteSoftObjectReference).
	TESSARONCORE_API FWriteResult WriteObjectReference(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value,
		const FWriteOptions& Options);
	TESSARONCORE_API FWriteResult WriteSoftObjectReference(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value,
		const FWriteOptions& Options);

	// Refuses a path that is not a long package name (optionally followed by ".Object" and ":Sub.Object"),
	// before anything is looked up on disk. Bare names without "/" are left to the loaders.
	TESSARONCORE_API bool CheckAssetPathText(const FString& Text, FString& OutError);

	// Structs -------------------------------------------------------------------------------------------------

	TESSARONCORE_API FWriteResult WriteStructValue(FStructProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value);

	// [x, y, z] (at least three elements) or {"x", "y", "z"}.
	TESSARONCORE_API bool ParseVectorJson(const TSharedPtr<FJsonValue>& Value, FVector& Out);
	// [pitch, yaw, roll] or {"pitch", "yaw", "roll"}.
	TESSARONCORE_API bool ParseRotatorJson(const TSharedPtr<FJsonValue>& Value, FRotator& Out);
	// [r, g, b(, a)] or {"r", "g", "b"(, "a")}, linear; alpha 1 when absent.
	TESSARONCORE_API bool ParseColorJson(const TSharedPtr<FJsonValue>& Value, FLinearColor& Out);
	// Any object: "translation"/"location", "rotation", "scale"/"scale3d"; missing parts keep the identity's.
	TESSARONCORE_API bool ParseTransformJson(const TSharedPtr<FJsonValue>& Value, FTransform& Out);
}
