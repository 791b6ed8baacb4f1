// Stand-in for the engine's StructUtils/InstancedStruct.h: FInstancedStruct, a value of any reflected struct type
// chosen at run time.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/ObjectMacros.h"

class FArchive;

USTRUCT(BlueprintType)
struct COREUOBJECT_API FInstancedStruct
{
	GENERATED_BODY()

public:
	FInstancedStruct() = default;
	explicit FInstancedStruct(const UScriptStruct* InScriptStruct) { InitializeAs(InScriptStruct, nullptr); }
	FInstancedStruct(const FInstancedStruct& InOther) { InitializeAs(InOther.ScriptStruct, InOther.StructMemory); }
	FInstancedStruct(FInstancedStruct&& InOther) noexcept : ScriptStruct(InOther.ScriptStruct), StructMemory(InOther.StructMemory)
	{
		InOther.ScriptStruct = nullptr;
		InOther.StructMemory = nullptr;
	}
	~FInstancedStruct() { Reset(); }

	FInstancedStruct& operator=(const FInstancedStruct& InOther)
	{
		if (this != &InOther)
		{
			InitializeAs(InOther.ScriptStruct, InOther.StructMemory);
		}
		return *this;
	}
	FInstancedStruct& operator=(FInstancedStruct&& InOther) noexcept
	{
		if (this != &InOther)
		{
			Reset();
			ScriptStruct = InOther.ScriptStruct;
			StructMemory = InOther.StructMemory;
			InOther.ScriptStruct = nullptr;
			InOther.StructMemory = nullptr;
		}
		return *this;
	}

	// Holds a copy of StructMemory (a default value when null) of type InScriptStruct; null empties it.
	void InitializeAs(const UScriptStruct* InScriptStruct, const uint8* InStructMemory = nullptr);
	template <typename T>
	void InitializeAs(const T& Value)
	{
		InitializeAs(TBaseStructureOf<T>(), reinterpret_cast<const uint8*>(&Value));
	}
	template <typename T>
	static FInstancedStruct Make(const T& Value)
	{
		FInstancedStruct Result;
		Result.InitializeAs(Value);
		return Result;
	}
	void Reset();

	const UScriptStruct* GetScriptStruct() const { return ScriptStruct; }
	const uint8* GetMemory() const { return StructMemory; }
	uint8* GetMutableMemory() { return StructMemory; }
	bool IsValid() const { return ScriptStruct && StructMemory; }

	// The value as T when it holds a T (or a child of it), else null.
	template <typename T>
	const T* GetPtr() const
	{
		return ScriptStruct && ScriptStruct->IsChildOf(TBaseStructureOf<T>()) ? reinterpret_cast<const T*>(StructMemory) : nullptr;
	}
	template <typename T>
	T* GetMutablePtr()
	{
		return const_cast<T*>(GetPtr<T>());
	}
	template <typename T>
	const T& Get() const
	{
		const T* Value = GetPtr<T>();
		check(Value);
		return *Value;
	}
	template <typename T>
	T& GetMutable()
	{
		T* Value = GetMutablePtr<T>();
		check(Value);
		return *Value;
	}

	// Same struct type and identical values (two empty ones are identical).
	bool Identical(const FInstancedStruct* Other, uint32 PortFlags) const;
	bool operator==(const FInstancedStruct& Other) const { return Identical(&Other, PPF_None); }
	bool operator!=(const FInstancedStruct& Other) const { return !Identical(&Other, PPF_None); }

	// "/Script/Module.Struct(Member=Value,...)", or "None" when empty.
	bool ExportTextItem(FString& ValueStr, FInstancedStruct const& DefaultValue, UObject* Parent, int32 PortFlags, UObject* ExportRootScope) const;
	// Reads the struct path, then the struct text; "None" empties it.
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive = nullptr);

private:
	template <typename T>
	static const UScriptStruct* TBaseStructureOf()
	{
		if constexpr (requires { T::StaticStruct(); })
		{
			return T::StaticStruct();
		}
		else
		{
			return TBaseStructure<T>::Get();
		}
	}

	const UScriptStruct* ScriptStruct = nullptr;
	uint8* StructMemory = nullptr;
};

template <>
struct TStructOpsTypeTraits<FInstancedStruct> : public TStructOpsTypeTraitsBase2<FInstancedStruct>
{
	enum
	{
		WithIdentical = true,
		WithExportTextItem = true,
		WithImportTextItem = true,
		WithSerializer = true,
		WithNetSerializer = true,
		WithGetPreloadDependencies = true,
	};
};
