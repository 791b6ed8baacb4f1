// Stand-in only: makes user-defined structs at run time, as the struct editor would (tests use it).
#pragma once

#include "CoreMinimal.h"
#include "Engine/UserDefinedStruct.h"
#include "StandIn/PropertyMaker.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"

#include <type_traits>

namespace StandIn
{
	// The pin category the struct editor records for a field of C++ type T.
	template <typename T>
	FName UserDefinedPinCategory()
	{
		if constexpr (std::is_same_v<T, bool>)
		{
			return TEXT("bool");
		}
		else if constexpr (std::is_same_v<T, uint8> || std::is_enum_v<T>)
		{
			return TEXT("byte");
		}
		else if constexpr (std::is_same_v<T, int32>)
		{
			return TEXT("int");
		}
		else if constexpr (std::is_same_v<T, int64>)
		{
			return TEXT("int64");
		}
		else if constexpr (std::is_floating_point_v<T>)
		{
			return TEXT("real");
		}
		else if constexpr (std::is_same_v<T, FString>)
		{
			return TEXT("string");
		}
		else if constexpr (std::is_same_v<T, FName>)
		{
			return TEXT("name");
		}
		else if constexpr (std::is_same_v<T, FText>)
		{
			return TEXT("text");
		}
		else if constexpr (std::is_pointer_v<T>)
		{
			return TEXT("object");
		}
		else
		{
			return TEXT("struct");
		}
	}

	// Builds a UUserDefinedStruct field by field. Property names are "<FriendlyName>_<N>_<Guid>" (N counting from
	// 2); a zero Guid gets a new one.
	class ENGINE_API FUserDefinedStructBuilder
	{
	public:
		FUserDefinedStructBuilder(UObject* Outer, FName Name);

		// A field of C++ type T; DefaultValue is import text applied when a value is initialised.
		template <typename T>
		FUserDefinedStructBuilder& AddField(const FString& FriendlyName, const FString& DefaultValue = FString(), FGuid Guid = FGuid())
		{
			const FPropertyParams Params = NextParams(FriendlyName, (int32)alignof(T), Guid);
			Finish(Reflection::MakeMemberProperty<T>(Params), FriendlyName, DefaultValue, UserDefinedPinCategory<T>(), nullptr, Guid);
			return *this;
		}
		// A field holding a value of Struct (another user-defined struct, or any reflected struct).
		FUserDefinedStructBuilder& AddStructField(const FString& FriendlyName, UScriptStruct* Struct, const FString& DefaultValue = FString(),
			FGuid Guid = FGuid());
		// A byte field holding a value of Enum. Linked, the byte property carries the enum; unlinked (as some
		// saved structs are), only the field's description names it.
		FUserDefinedStructBuilder& AddEnumField(const FString& FriendlyName, UEnum* Enum, bool bLinkEnum, const FString& DefaultValue = FString(),
			FGuid Guid = FGuid());

		UUserDefinedStruct* Finish();

	private:
		using FPropertyParams = Reflection::FPropertyParams;

		FPropertyParams NextParams(const FString& FriendlyName, int32 Alignment, FGuid& InOutGuid);
		void Finish(FProperty* Property, const FString& FriendlyName, const FString& DefaultValue, FName Category, UObject* SubCategoryObject,
			const FGuid& Guid);

		UUserDefinedStruct* Struct;
		UUserDefinedStructEditorData* EditorData;
		int32 Cursor = 0;
		int32 NextNumber = 2;
	};
}
