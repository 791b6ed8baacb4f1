#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

// One pass over a parameter schema, so that a call's checks read each entry's keys once instead of
// looking every keyword up again per check. Pointers stay valid while the schema is not changed.
namespace Tessaron::SchemaEntries
{
	using FJsonValueArray = TArray<TSharedPtr<FJsonValue>>;

	// What a parameter of the entry's "type" is parsed into when a call sends it as JSON text.
	enum class EStringified : uint8
	{
		None,
		Array,
		Object,
	};

	struct FEntry
	{
		const FString* Name = nullptr;
		const FJsonValueArray* Enum = nullptr;
		// The elements of "aliases" that read as strings, in order.
		TArray<FString> AliasNames;
		bool bRequired = false;
		EStringified Stringified = EStringified::None;
		// The name is "asset_path" or "wbp_path" (without regard to case), which the required check treats apart.
		bool bIsAssetPath = false;
		bool bIsWbpPath = false;

		bool IsRequired() const { return bRequired; }
	};

	using FEntries = TArray<FEntry, TInlineAllocator<16>>;

	// Compares without building a temporary FString from the literal; the hot path calls this a lot.
	inline bool NameIs(const FString& Name, const TCHAR* Literal)
	{
		return FCString::Stricmp(*Name, Literal) == 0;
	}

	// The entries whose value is an object, in schema order.
	void Read(const FJsonObject& Schema, FEntries& OutEntries);

	// The names no call is warned about: every member name of the schema, every alias, and "asset_path".
	void CollectKnownNames(const FJsonObject& Schema, const FEntries& Entries, TArray<FString>& OutNames);

	bool ApplyAliases(const FEntries& Entries, FJsonObject& Params, FString& OutError);

	// The member names of Params that are not among KnownNames (compared without regard to case), in order.
	TArray<FString> FindUnknownKeys(const TArray<FString>& KnownNames, const FJsonObject& Params);

	// A schema read once and reused by every call while the schema stays as it was read. It holds every
	// member and keyword value of the schema, so none of them can be freed and another allocated at its
	// address unnoticed: a schema whose members or keywords were added, removed or replaced after
	// registration no longer matches and is read again.
	class FPlan
	{
	public:
		explicit FPlan(const TSharedPtr<FJsonObject>& InSchema);

		// Whether the schema still holds exactly the values the plan was read from.
		bool IsCurrent() const;

		FEntries Entries;
		TArray<FString> KnownNames;
		// The legacy names of "asset_path" that apply to the action (filled by the registry).
		TArray<const TCHAR*> LegacyAssetPathAliases;

	private:
		struct FPin
		{
			TSharedPtr<FJsonValue> Value;
			int32 KeyLen = 0;
			// For an entry object: the object and its number of keywords, whose pins follow this one.
			const FJsonObject* Object = nullptr;
			int32 NumKeywords = 0;
		};

		TSharedPtr<FJsonObject> Schema;
		TArray<FPin> Pins;
	};
}
