#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronBulkFillTypes.h"

class FArrayProperty;
class FEnumProperty;
class FMapProperty;
class FObjectProperty;
class FProperty;
class FSetProperty;
class FSoftObjectProperty;
class FStructProperty;
class UEnum;
class UObject;
class UStruct;

// Reflected struct values from and to JSON: describes a struct type, resolves a bracketed path inside a
// value, and writes a JSON tree into a value with one report row per key. Stateless; game thread only.
class TESSARONCORE_API FTessaronReflectionWalker
{
public:
	// ---- Describing ----

	// The struct and its fields, nested structs down to Depth levels; empty for a null struct or Depth < 1.
	static FSchemaDescriptor DescribeStruct(UStruct* Struct, int32 Depth);

	// The field by its name, ignoring case, or (for a user-defined struct) by the name the user gave it.
	static FProperty* FindPropertyForwarding(UStruct* Struct, const FString& Name);

	// CPF_Deprecated or "DeprecatedProperty" metadata; OutMessage gets "DeprecationMessage".
	static bool IsDeprecatedProperty(const FProperty* Property, FString* OutMessage);

	// The user-defined enum a numeric field of a user-defined struct stands for, known only from the
	// struct's editor description.
	static UEnum* RecoverUserDefinedEnum(const FProperty* Property);

	// An entry of that enum by name or display name; numbers are left to the import text.
	static bool ResolveUserDefinedEnumToken(const FProperty* Property, const FString& Token, int64& OutValue);

	// ---- Paths ----

	struct TESSARONCORE_API FPathResolveResult
	{
		bool bResolved = false;
		FString Error;
		FProperty* LeafProperty = nullptr;
		void* LeafAddress = nullptr;
		FString LeafCppType;
		FString DeprecatedField;
		FString DeprecatedOwner;
		FString DeprecationMessage;

		// "'Field' on Owner is deprecated[: message]", empty when no deprecated field was met.
		FString DescribeDeprecation() const;
	};

	// "tests[2].score_equation" or "Properties[Icon:soft]" inside a value of TopStruct at Container (a struct
	// value, or an object of that class). Arrays take integer indexes and never grow; a missing map key is
	// added only with bCreateMissingKeys.
	static FPathResolveResult ResolvePath(UStruct* TopStruct, void* Container, const FString& Path, bool bCreateMissingKeys,
		bool bAllowDeprecated);

	// ---- Tree writes ----

	// Writes each member of Tree into the field of that name. The report applies only when every row
	// was accepted.
	static FDryRunReport WriteTree(const TSharedPtr<FJsonObject>& Tree, UStruct* Struct, void* Container, UObject* Owner,
		const FBulkFillSpec& Spec);

	// The same rows written into fresh values of each field's type; Container is never touched.
	static FDryRunReport InspectTree(const TSharedPtr<FJsonObject>& Tree, UStruct* Struct, const void* Container,
		const FBulkFillSpec& Spec);

	// One value at an address that ResolvePath found; nested rows go to Report, the returned row does not.
	static FBulkFillFieldWrite WriteLeaf(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path);

private:
	static void PopulateClampMeta(FProperty* Property, FSchemaDescriptor& Out);

	static void DispatchByPropertyType(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out);
	static void WriteScalar(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		FBulkFillFieldWrite& Out);
	static void WriteEnum(FEnumProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, FBulkFillFieldWrite& Out);
	static void WriteStruct(FStructProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out);
	static void WriteArray(FArrayProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out);
	static void WriteSet(FSetProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out);
	static void WriteMap(FMapProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const FBulkFillSpec& Spec, FDryRunReport& Report, const FString& Path, FBulkFillFieldWrite& Out);
	static void WriteObjectRef(FObjectProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		FBulkFillFieldWrite& Out);
	static void WriteSoftObjectRef(FSoftObjectProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value,
		FBulkFillFieldWrite& Out);
	static void WriteContainerAsText(FProperty* Property, void* ValueAddress, const TSharedPtr<FJsonValue>& Value, UObject* Owner,
		const TCHAR* KindWord, const TCHAR* Example, FBulkFillFieldWrite& Out);
};
