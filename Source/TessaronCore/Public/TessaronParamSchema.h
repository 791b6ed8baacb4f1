#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

#include <initializer_list>

// What a parameter names, for tools that offer pickers or path checks.
enum class ETessaronParamKind : uint8
{
	None = 0,
	AssetPath = 1,
	DiskPath = 2,
	GameplayTag = 3,
};

namespace Tessaron
{
	// Adds (or replaces) the entry Name of an action's parameter schema. Keys are written in a fixed
	// order: type, description, required, then default, aliases and kind only when given.
	inline void AddSchemaParam(
		TSharedPtr<FJsonObject>& Schema,
		const FString& Name,
		const FString& Type,
		const FString& Description,
		bool bRequired,
		const FString& Default = FString(),
		bool bHasDefault = false,
		const TArray<const TCHAR*>& Aliases = {},
		ETessaronParamKind Kind = ETessaronParamKind::None)
	{
		check(Schema.IsValid());

		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("type"), Type);
		Entry->SetStringField(TEXT("description"), Description);
		Entry->SetBoolField(TEXT("required"), bRequired);
		if (bHasDefault)
		{
			Entry->SetStringField(TEXT("default"), Default);
		}
		if (Aliases.Num() > 0)
		{
			TArray<TSharedPtr<FJsonValue>> AliasValues;
			for (const TCHAR* Alias : Aliases)
			{
				AliasValues.Add(MakeShared<FJsonValueString>(Alias ? FString(Alias) : FString()));
			}
			Entry->SetArrayField(TEXT("aliases"), AliasValues);
		}
		if (Kind != ETessaronParamKind::None)
		{
			const TCHAR* KindName = TEXT("Other");
			switch (Kind)
			{
			case ETessaronParamKind::AssetPath: KindName = TEXT("AssetPath"); break;
			case ETessaronParamKind::DiskPath: KindName = TEXT("DiskPath"); break;
			case ETessaronParamKind::GameplayTag: KindName = TEXT("GameplayTag"); break;
			default: break;
			}
			Entry->SetStringField(TEXT("kind"), KindName);
		}
		Schema->SetObjectField(Name, Entry);
	}

	// Adds a required entry without default, aliases or kind; returns the schema so calls chain.
	inline TSharedPtr<FJsonObject>& AddRequiredSchemaParam(
		TSharedPtr<FJsonObject>& Schema, const FString& Name, const FString& Type, const FString& Description)
	{
		AddSchemaParam(Schema, Name, Type, Description, true);
		return Schema;
	}

	// One row of a schema table; an empty Default writes no "default" key.
	struct FSchemaParamRow
	{
		const TCHAR* Name;
		const TCHAR* Type;
		bool bRequired;
		const TCHAR* Default;
		const TCHAR* Description;
	};

	// A schema built from a table of rows, in row order.
	inline TSharedPtr<FJsonObject> MakeSchema(std::initializer_list<FSchemaParamRow> Rows)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		for (const FSchemaParamRow& Row : Rows)
		{
			const FString Default = Row.Default ? FString(Row.Default) : FString();
			AddSchemaParam(Schema, Row.Name, Row.Type, Row.Description, Row.bRequired, Default, !Default.IsEmpty());
		}
		return Schema;
	}
	// Adds an optional entry, with a default only when DefaultText is not empty; returns the schema.
	inline TSharedPtr<FJsonObject>& AddOptionalSchemaParam(TSharedPtr<FJsonObject>& Schema, const FString& Name,
		const FString& Type, const FString& Description, const FString& DefaultText = FString())
	{
		AddSchemaParam(Schema, Name, Type, Description, false, DefaultText, !DefaultText.IsEmpty());
		return Schema;
	}
}

// Helpers over an action's parameter schema: aliases, unknown members, the public JSON Schema,
// and the strict-parameters switch.
class TESSARONCORE_API FTessaronParamSchema
{
public:
	// Renames alias members of Params to their canonical names in place. False, with OutError set,
	// when a call supplies both a canonical name and one of its aliases.
	static bool ApplyAliases(const TSharedPtr<FJsonObject>& Schema, const TSharedPtr<FJsonObject>& Params, FString& OutError);

	// Members of Params that the schema knows neither by name nor by alias ("asset_path" is always known).
	static TArray<FString> FindUnknownKeys(const TSharedPtr<FJsonObject>& Schema, const TSharedPtr<FJsonObject>& Params);

	// The "properties" and "required" parts of the tool's public input schema.
	static void BuildPublicInputSchema(const TSharedPtr<FJsonObject>& Schema, TSharedPtr<FJsonObject>& OutProperties, TArray<FString>& OutRequired);

	// STRICT_PARAMS=1 in the editor's environment, read on every call.
	static bool IsStrictParamsEnabled();
};
