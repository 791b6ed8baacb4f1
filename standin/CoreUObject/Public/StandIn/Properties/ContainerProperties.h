// Part of the stand-in's UObject/UnrealType.h: struct, array, map and set properties and their script helpers.
#pragma once

#include "StandIn/Properties/Property.h"

#include <cstring>

// A reflected struct value.
class COREUOBJECT_API FStructProperty : public FProperty
{
	DECLARE_FIELD(FStructProperty, FProperty)

public:
	FStructProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, UScriptStruct* InStruct);

	UScriptStruct* Struct;

	FFieldClass* GetClass() const override { return StaticClass(); }
	// The struct's C++ name ("FVector").
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "(Member=Value,Other=\"Text\")" through UScriptStruct::ExportText: members equal to DefaultValue's (or,
	// without a DefaultValue, to their type's default) are left out unless the struct is atomic.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	// A null B never matches, as in the engine.
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
	void InitializeElement(void* Dest) const override;
	void DestroyElement(void* Dest) const override;
	void CopyElement(void* Dest, const void* Src) const override;
};

namespace StandIn::Reflection
{
	// Type-erased operations on one TArray<T> instantiation.
	struct FArrayOps
	{
		int32 (*Num)(const void* Array);
		uint8* (*GetData)(void* Array);
		// Inserts Count default-constructed elements at Index.
		void (*InsertDefaulted)(void* Array, int32 Index, int32 Count);
		// Inserts Count elements at Index as zeroed memory that is not constructed: the caller initialises them.
		void (*InsertUninitialized)(void* Array, int32 Index, int32 Count);
		void (*RemoveAt)(void* Array, int32 Index, int32 Count);
		void (*Empty)(void* Array, int32 Slack);
		void (*Swap)(void* Array, int32 A, int32 B);
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
	};

	template <typename T>
	const FArrayOps& GetArrayOps()
	{
		using ArrayType = TArray<T>;
		static const FArrayOps Ops = {
			[](const void* A) { return static_cast<const ArrayType*>(A)->Num(); },
			[](void* A) { return reinterpret_cast<uint8*>(static_cast<ArrayType*>(A)->GetData()); },
			[](void* A, int32 Index, int32 Count) { static_cast<ArrayType*>(A)->InsertDefaulted(Index, Count); },
			[](void* A, int32 Index, int32 Count) {
				ArrayType& Array = *static_cast<ArrayType*>(A);
				Array.InsertDefaulted(Index, Count);
				for (int32 At = Index; At < Index + Count; ++At)
				{
					Array[At].~T();
					std::memset(static_cast<void*>(&Array[At]), 0, sizeof(T));
				}
			},
			[](void* A, int32 Index, int32 Count) { static_cast<ArrayType*>(A)->RemoveAt(Index, Count); },
			[](void* A, int32 Slack) { static_cast<ArrayType*>(A)->Empty(Slack); },
			[](void* A, int32 First, int32 Second) { static_cast<ArrayType*>(A)->Swap(First, Second); },
			[](void* D) { new (D) ArrayType(); },
			[](void* D) { static_cast<ArrayType*>(D)->~ArrayType(); },
			[](void* D, const void* S) { *static_cast<ArrayType*>(D) = *static_cast<const ArrayType*>(S); },
		};
		return Ops;
	}

	// Reaches a TMap's pair set, whose slots give the engine's sparse pair indexes.
	template <typename MapType>
	struct TMapPairsAccess : MapType
	{
		static auto& Of(MapType& Map) { return Map.*(&TMapPairsAccess::Pairs); }
		static const auto& Of(const MapType& Map) { return Map.*(&TMapPairsAccess::Pairs); }
	};

	// Type-erased operations on one TMap<K, V> instantiation. Indexes are the map's slots: 0..GetMaxIndex-1,
	// with holes where pairs were removed.
	struct FMapOps
	{
		int32 (*Num)(const void* Map);
		int32 (*GetMaxIndex)(const void* Map);
		bool (*IsValidIndex)(const void* Map, int32 Index);
		uint8* (*KeyAt)(void* Map, int32 Index);
		uint8* (*ValueAt)(void* Map, int32 Index);
		// INDEX_NONE when the key is missing.
		int32 (*FindIndex)(const void* Map, const void* Key);
		// Adds a default value when the key is missing.
		int32 (*FindOrAdd)(void* Map, const void* Key);
		// Adds the pair, replacing the value of an equal key.
		int32 (*Add)(void* Map, const void* Key, const void* Value);
		void (*RemoveAt)(void* Map, int32 Index);
		void (*Empty)(void* Map, int32 Slack);
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
	};

	template <typename K, typename V>
	const FMapOps& GetMapOps()
	{
		using MapType = TMap<K, V>;
		using Access = TMapPairsAccess<MapType>;
		static const FMapOps Ops = {
			[](const void* M) { return static_cast<const MapType*>(M)->Num(); },
			[](const void* M) { return Access::Of(*static_cast<const MapType*>(M)).GetMaxIndex(); },
			[](const void* M, int32 Index) { return Access::Of(*static_cast<const MapType*>(M)).IsValidId(FSetElementId::FromInteger(Index)); },
			[](void* M, int32 Index) { return reinterpret_cast<uint8*>(&Access::Of(*static_cast<MapType*>(M))[FSetElementId::FromInteger(Index)].Key); },
			[](void* M, int32 Index) { return reinterpret_cast<uint8*>(&Access::Of(*static_cast<MapType*>(M))[FSetElementId::FromInteger(Index)].Value); },
			[](const void* M, const void* Key) {
				return Access::Of(*static_cast<const MapType*>(M)).FindId(*static_cast<const K*>(Key)).AsInteger();
			},
			[](void* M, const void* Key) {
				MapType& Map = *static_cast<MapType*>(M);
				Map.FindOrAdd(*static_cast<const K*>(Key));
				return Access::Of(Map).FindId(*static_cast<const K*>(Key)).AsInteger();
			},
			[](void* M, const void* Key, const void* Value) {
				MapType& Map = *static_cast<MapType*>(M);
				Map.Add(*static_cast<const K*>(Key), *static_cast<const V*>(Value));
				return Access::Of(Map).FindId(*static_cast<const K*>(Key)).AsInteger();
			},
			[](void* M, int32 Index) { Access::Of(*static_cast<MapType*>(M)).Remove(FSetElementId::FromInteger(Index)); },
			[](void* M, int32 Slack) { static_cast<MapType*>(M)->Empty(Slack); },
			[](void* D) { new (D) MapType(); },
			[](void* D) { static_cast<MapType*>(D)->~MapType(); },
			[](void* D, const void* S) { *static_cast<MapType*>(D) = *static_cast<const MapType*>(S); },
		};
		return Ops;
	}

	// Type-erased operations on one TSet<T> instantiation; indexes as for maps.
	struct FSetOps
	{
		int32 (*Num)(const void* Set);
		int32 (*GetMaxIndex)(const void* Set);
		bool (*IsValidIndex)(const void* Set, int32 Index);
		uint8* (*ElementAt)(void* Set, int32 Index);
		int32 (*FindIndex)(const void* Set, const void* Element);
		// Adds the element, replacing an equal one.
		int32 (*Add)(void* Set, const void* Element);
		void (*RemoveAt)(void* Set, int32 Index);
		void (*Empty)(void* Set, int32 Slack);
		void (*Construct)(void* Dest);
		void (*Destruct)(void* Dest);
		void (*Copy)(void* Dest, const void* Src);
	};

	template <typename T>
	const FSetOps& GetSetOps()
	{
		using SetType = TSet<T>;
		static const FSetOps Ops = {
			[](const void* S) { return static_cast<const SetType*>(S)->Num(); },
			[](const void* S) { return static_cast<const SetType*>(S)->GetMaxIndex(); },
			[](const void* S, int32 Index) { return static_cast<const SetType*>(S)->IsValidId(FSetElementId::FromInteger(Index)); },
			[](void* S, int32 Index) { return reinterpret_cast<uint8*>(&(*static_cast<SetType*>(S))[FSetElementId::FromInteger(Index)]); },
			[](const void* S, const void* Element) { return static_cast<const SetType*>(S)->FindId(*static_cast<const T*>(Element)).AsInteger(); },
			[](void* S, const void* Element) { return static_cast<SetType*>(S)->Add(*static_cast<const T*>(Element)).AsInteger(); },
			[](void* S, int32 Index) { static_cast<SetType*>(S)->Remove(FSetElementId::FromInteger(Index)); },
			[](void* S, int32 Slack) { static_cast<SetType*>(S)->Empty(Slack); },
			[](void* D) { new (D) SetType(); },
			[](void* D) { static_cast<SetType*>(D)->~SetType(); },
			[](void* D, const void* Src) { *static_cast<SetType*>(D) = *static_cast<const SetType*>(Src); },
		};
		return Ops;
	}
}

namespace StandIn::Reflection
{
	// What the container kinds share: values built, copied and emptied through the container's type-erased ops.
	template <typename OpsType>
	class TContainerPropertyBase : public FProperty
	{
	public:
		TContainerPropertyBase(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
			const OpsType& InOps)
			: FProperty(InOwner, InName, InFlags, InOffset, InSize, InAlignment)
			, Ops(InOps)
		{
		}

		const OpsType& Ops;

	protected:
		void InitializeElement(void* Dest) const override { Ops.Construct(Dest); }
		void DestroyElement(void* Dest) const override { Ops.Destruct(Dest); }
		void CopyElement(void* Dest, const void* Src) const override { Ops.Copy(Dest, Src); }
		void ClearElement(void* Data) const override { Ops.Empty(Data, 0); }
	};
}

// TArray<Inner>. Inner is owned by the array property and sits at offset 0 of each element.
class COREUOBJECT_API FArrayProperty : public StandIn::Reflection::TContainerPropertyBase<StandIn::Reflection::FArrayOps>
{
	DECLARE_FIELD(FArrayProperty, FProperty)

public:
	FArrayProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
		const StandIn::Reflection::FArrayOps& InOps);
	~FArrayProperty() override;

	FProperty* Inner = nullptr;

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TArray", with "<Inner>" in ExtendedTypeText.
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "(A,B,C)" with delimited elements; "()" when empty.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// "(A,B,C)"; all or nothing: a bad element leaves the array as it was.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// TMap<Key, Value>; KeyProp and ValueProp are owned and sit at offset 0 of their key and value.
class COREUOBJECT_API FMapProperty : public StandIn::Reflection::TContainerPropertyBase<StandIn::Reflection::FMapOps>
{
	DECLARE_FIELD(FMapProperty, FProperty)

public:
	FMapProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
		const StandIn::Reflection::FMapOps& InOps);
	~FMapProperty() override;

	FProperty* KeyProp = nullptr;
	FProperty* ValueProp = nullptr;

	FProperty* GetKeyProperty() const { return KeyProp; }
	FProperty* GetValueProperty() const { return ValueProp; }

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TMap", with "<Key, Value>" in ExtendedTypeText.
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "((Key,Value),(Key,Value))" with delimited keys and values; "()" when empty.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// "((Key,Value),...)"; a later pair with an equal key replaces the earlier one; all or nothing.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

// TSet<Element>; ElementProp is owned and sits at offset 0 of each element.
class COREUOBJECT_API FSetProperty : public StandIn::Reflection::TContainerPropertyBase<StandIn::Reflection::FSetOps>
{
	DECLARE_FIELD(FSetProperty, FProperty)

public:
	FSetProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
		const StandIn::Reflection::FSetOps& InOps);
	~FSetProperty() override;

	FProperty* ElementProp = nullptr;

	FProperty* GetElementProperty() const { return ElementProp; }

	FFieldClass* GetClass() const override { return StaticClass(); }
	// "TSet", with "<Element>" in ExtendedTypeText.
	FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	// "(A,B)" in storage order; "()" when empty.
	void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	// Same elements, in any order.
	bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;

protected:
	// "(A,B)"; equal elements collapse; all or nothing.
	const TCHAR* ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const override;
};

namespace StandIn::Reflection
{
	// Walks the valid indexes of a map or set helper.
	template <typename HelperType>
	class TScriptHelperIterator
	{
	public:
		explicit TScriptHelperIterator(const HelperType& InHelper, int32 InIndex = 0) : Helper(InHelper), Index(InIndex) { Settle(); }
		TScriptHelperIterator& operator++()
		{
			++Index;
			++LogicalIndex;
			Settle();
			return *this;
		}
		explicit operator bool() const { return Index < Helper.GetMaxIndex(); }
		int32 operator*() const { return Index; }
		int32 GetInternalIndex() const { return Index; }
		int32 GetLogicalIndex() const { return LogicalIndex; }

	private:
		void Settle()
		{
			while (Index < Helper.GetMaxIndex() && !Helper.IsValidIndex(Index))
			{
				++Index;
			}
		}

		const HelperType& Helper;
		int32 Index;
		int32 LogicalIndex = 0;
	};
}

// Element access to an array value through its property.
class COREUOBJECT_API FScriptArrayHelper
{
public:
	FScriptArrayHelper(const FArrayProperty* InProperty, const void* InArray)
		: Property(InProperty)
		, Array(const_cast<void*>(InArray))
	{
	}

	int32 Num() const { return Property->Ops.Num(Array); }
	int32 NumUnchecked() const { return Num(); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
	uint8* GetRawPtr(int32 Index = 0) const;
	int32 GetElementSize() const { return Property->Inner->ElementSize; }
	// Adds elements initialised by the inner property; returns the first new index.
	int32 AddValue() { return AddValues(1); }
	int32 AddValues(int32 Count);
	// Adds elements whose memory is zeroed but not constructed: initialise each (InitializeValue) or rely
	// on zero memory only for zero-constructible inner kinds.
	int32 AddUninitializedValue() { return AddUninitializedValues(1); }
	int32 AddUninitializedValues(int32 Count);
	void InsertValues(int32 Index, int32 Count = 1);
	void RemoveValues(int32 Index, int32 Count = 1) { Property->Ops.RemoveAt(Array, Index, Count); }
	void EmptyValues(int32 Slack = 0) { Property->Ops.Empty(Array, Slack); }
	void EmptyAndAddValues(int32 Count);
	void EmptyAndAddUninitializedValues(int32 Count);
	// Grows the array so that Index is valid; true when it grew.
	bool ExpandForIndex(int32 Index);
	void Resize(int32 NewNum);
	void SwapValues(int32 A, int32 B) { Property->Ops.Swap(Array, A, B); }

private:
	const FArrayProperty* Property;
	void* Array;
};

class FScriptArrayHelper_InContainer : public FScriptArrayHelper
{
public:
	FScriptArrayHelper_InContainer(const FArrayProperty* InProperty, const void* InContainer, int32 FixedArrayIndex = 0)
		: FScriptArrayHelper(InProperty, InProperty->ContainerPtrToValuePtr<void>(InContainer, FixedArrayIndex))
	{
	}
};

// Pair access to a map value through its property. Indexes run 0..GetMaxIndex()-1 with holes: test
// IsValidIndex (or walk with FIterator).
class COREUOBJECT_API FScriptMapHelper
{
public:
	FScriptMapHelper(const FMapProperty* InProperty, const void* InMap)
		: Property(InProperty)
		, Map(const_cast<void*>(InMap))
	{
	}

	using FIterator = StandIn::Reflection::TScriptHelperIterator<FScriptMapHelper>;

	FProperty* GetKeyProperty() const { return Property->KeyProp; }
	FProperty* GetValueProperty() const { return Property->ValueProp; }
	int32 Num() const { return Property->Ops.Num(Map); }
	int32 GetMaxIndex() const { return Property->Ops.GetMaxIndex(Map); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Property->Ops.IsValidIndex(Map, Index); }
	uint8* GetKeyPtr(int32 Index) const { return Property->Ops.KeyAt(Map, Index); }
	// The pair starts with its key.
	uint8* GetPairPtr(int32 Index) const { return GetKeyPtr(Index); }
	uint8* GetValuePtr(int32 Index) const { return Property->Ops.ValueAt(Map, Index); }
	// Pair Index of the key, or INDEX_NONE.
	int32 FindMapIndexWithKey(const void* KeyPtr) const { return Property->Ops.FindIndex(Map, KeyPtr); }
	// The value of the key, or null.
	uint8* FindValueFromHash(const void* KeyPtr) const;
	// The value of the key, added default-constructed when missing.
	uint8* FindOrAdd(const void* KeyPtr) const { return GetValuePtr(Property->Ops.FindOrAdd(Map, KeyPtr)); }
	// Adds a copy of the pair; an equal key gets the new value.
	void AddPair(const void* KeyPtr, const void* ValuePtr) const { Property->Ops.Add(Map, KeyPtr, ValuePtr); }
	bool RemovePair(const void* KeyPtr) const;
	void RemoveAt(int32 Index, int32 Count = 1) const;
	void EmptyValues(int32 Slack = 0) const { Property->Ops.Empty(Map, Slack); }
	// The stand-in's maps stay hashed; kept for code written against the engine.
	void Rehash() const {}

private:
	const FMapProperty* Property;
	void* Map;
};

class FScriptMapHelper_InContainer : public FScriptMapHelper
{
public:
	FScriptMapHelper_InContainer(const FMapProperty* InProperty, const void* InContainer, int32 FixedArrayIndex = 0)
		: FScriptMapHelper(InProperty, InProperty->ContainerPtrToValuePtr<void>(InContainer, FixedArrayIndex))
	{
	}
};

// Element access to a set value through its property; indexes as for FScriptMapHelper.
class COREUOBJECT_API FScriptSetHelper
{
public:
	FScriptSetHelper(const FSetProperty* InProperty, const void* InSet)
		: Property(InProperty)
		, Set(const_cast<void*>(InSet))
	{
	}

	using FIterator = StandIn::Reflection::TScriptHelperIterator<FScriptSetHelper>;

	FProperty* GetElementProperty() const { return Property->ElementProp; }
	int32 Num() const { return Property->Ops.Num(Set); }
	int32 GetMaxIndex() const { return Property->Ops.GetMaxIndex(Set); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Property->Ops.IsValidIndex(Set, Index); }
	uint8* GetElementPtr(int32 Index) const { return Property->Ops.ElementAt(Set, Index); }
	// Index of an equal element, or INDEX_NONE.
	int32 FindElementIndex(const void* ElementToFind) const { return Property->Ops.FindIndex(Set, ElementToFind); }
	// Adds a copy; an equal element is replaced.
	void AddElement(const void* ElementToAdd) const { Property->Ops.Add(Set, ElementToAdd); }
	bool RemoveElement(const void* ElementToRemove) const;
	void RemoveAt(int32 Index, int32 Count = 1) const;
	void EmptyElements(int32 Slack = 0) const { Property->Ops.Empty(Set, Slack); }
	// The stand-in's sets stay hashed; kept for code written against the engine.
	void Rehash() const {}

private:
	const FSetProperty* Property;
	void* Set;
};

class FScriptSetHelper_InContainer : public FScriptSetHelper
{
public:
	FScriptSetHelper_InContainer(const FSetProperty* InProperty, const void* InContainer, int32 FixedArrayIndex = 0)
		: FScriptSetHelper(InProperty, InProperty->ContainerPtrToValuePtr<void>(InContainer, FixedArrayIndex))
	{
	}
};
