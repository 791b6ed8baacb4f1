// Part of the stand-in's UObject/UnrealType.h: the edit-change event, field iteration and FindFProperty.
#pragma once

#include "StandIn/Properties/Property.h"

// What happened to a property in an edit (details panel, undo, code).
namespace EPropertyChangeType
{
	typedef uint32 Type;
	inline constexpr Type Unspecified = 1 << 0;
	inline constexpr Type ArrayAdd = 1 << 1;
	inline constexpr Type ArrayRemove = 1 << 2;
	inline constexpr Type ArrayClear = 1 << 3;
	inline constexpr Type ValueSet = 1 << 4;
	inline constexpr Type Duplicate = 1 << 5;
	inline constexpr Type Interactive = 1 << 6;
	inline constexpr Type Redirected = 1 << 7;
	inline constexpr Type ArrayMove = 1 << 8;
	inline constexpr Type ToggleEditable = 1 << 9;
}

struct COREUOBJECT_API FPropertyChangedEvent
{
	explicit FPropertyChangedEvent(FProperty* InProperty, EPropertyChangeType::Type InChangeType = EPropertyChangeType::Unspecified,
		TArrayView<const UObject* const> InTopLevelObjects = {});

	void SetActiveMemberProperty(FProperty* InActiveMemberProperty) { MemberProperty = InActiveMemberProperty; }

	// The changed property's name, or NAME_None when the event names none.
	FName GetPropertyName() const;
	FName GetMemberPropertyName() const;
	int32 GetNumObjectsBeingEdited() const { return TopLevelObjects.Num(); }
	const UObject* GetObjectBeingEdited(int32 Index) const { return TopLevelObjects.IsValidIndex(Index) ? TopLevelObjects[Index] : nullptr; }

	// The property that changed (an inner one for containers and structs).
	FProperty* Property;
	// The outermost property of the object that contains Property.
	FProperty* MemberProperty;
	EPropertyChangeType::Type ChangeType;
	int32 ObjectIteratorIndex = 0;

private:
	TArray<const UObject*> TopLevelObjects;
};

namespace EFieldIteratorFlags
{
	enum SuperClassFlags
	{
		ExcludeSuper = 0,
		IncludeSuper,
	};
	enum DeprecatedPropertyFlags
	{
		ExcludeDeprecated = 0,
		IncludeDeprecated,
	};
	enum InterfaceClassFlags
	{
		ExcludeInterfaces = 0,
		IncludeInterfaces,
	};
}

// Iterates the properties (T derived from FField) or the functions (T = UFunction) of a struct: its own
// first, then its super's when IncludeSuper.
template <typename T>
class TFieldIterator
{
public:
	explicit TFieldIterator(const UStruct* InStruct,
		EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper,
		EFieldIteratorFlags::DeprecatedPropertyFlags InDeprecatedFieldFlags = EFieldIteratorFlags::IncludeDeprecated,
		EFieldIteratorFlags::InterfaceClassFlags InInterfaceFieldFlags = EFieldIteratorFlags::ExcludeInterfaces)
		: Struct(InStruct)
		, bIncludeSuper(InSuperClassFlags == EFieldIteratorFlags::IncludeSuper)
		, bIncludeDeprecated(InDeprecatedFieldFlags == EFieldIteratorFlags::IncludeDeprecated)
	{
		Current = Struct ? First(Struct) : nullptr;
		Settle();
	}

	explicit operator bool() const { return Current != nullptr; }
	bool operator!() const { return Current == nullptr; }

	TFieldIterator& operator++()
	{
		Current = NextOf(Current);
		Settle();
		return *this;
	}

	T* operator*() const { return static_cast<T*>(Current); }
	T* operator->() const { return static_cast<T*>(Current); }
	const UStruct* GetStruct() const { return Struct; }

private:
	static constexpr bool bIsProperty = std::is_base_of_v<FField, T>;
	using NodeType = std::conditional_t<bIsProperty, FField, UField>;

	static NodeType* First(const UStruct* S)
	{
		if constexpr (bIsProperty)
		{
			return S->ChildProperties;
		}
		else
		{
			return S->Children;
		}
	}
	static NodeType* NextOf(NodeType* Node)
	{
		return Node->Next;
	}
	bool Matches(NodeType* Node) const
	{
		if constexpr (bIsProperty)
		{
			if (!Node->IsA(T::StaticClass()))
			{
				return false;
			}
			if (!bIncludeDeprecated)
			{
				if (const FProperty* Prop = CastField<FProperty>(static_cast<FField*>(Node)))
				{
					return !Prop->HasAnyPropertyFlags(CPF_Deprecated);
				}
			}
			return true;
		}
		else
		{
			return Node->IsA(T::StaticClass());
		}
	}
	// Moves to the next matching field, walking into the super struct when this one is done.
	void Settle()
	{
		for (;;)
		{
			while (Current && !Matches(Current))
			{
				Current = NextOf(Current);
			}
			if (Current || !bIncludeSuper || !Struct)
			{
				return;
			}
			Struct = Struct->GetSuperStruct();
			if (!Struct)
			{
				return;
			}
			Current = First(Struct);
		}
	}

	const UStruct* Struct;
	NodeType* Current = nullptr;
	bool bIncludeSuper;
	bool bIncludeDeprecated;
};

// Range form: for (FProperty* Property : TFieldRange<FProperty>(Struct)).
template <typename T>
class TFieldRange
{
public:
	explicit TFieldRange(const UStruct* InStruct, EFieldIteratorFlags::SuperClassFlags InSuperClassFlags = EFieldIteratorFlags::IncludeSuper)
		: Start(InStruct, InSuperClassFlags)
	{
	}

	struct FEnd
	{
	};
	struct FIterator
	{
		TFieldIterator<T> It;
		T* operator*() const { return *It; }
		FIterator& operator++()
		{
			++It;
			return *this;
		}
		bool operator!=(const FEnd&) const { return (bool)It; }
	};

	FIterator begin() const { return FIterator{Start}; }
	FEnd end() const { return FEnd{}; }

private:
	TFieldIterator<T> Start;
};

// The property of that name in the struct or its supers, of kind T, else null.
template <typename T = FProperty>
T* FindFProperty(const UStruct* Owner, FName FieldName)
{
	for (TFieldIterator<FField> It(Owner); It; ++It)
	{
		if (It->GetFName() == FieldName)
		{
			return CastField<T>(*It);
		}
	}
	return nullptr;
}

template <typename T = FProperty>
T* FindFProperty(const UStruct* Owner, const TCHAR* FieldName)
{
	return FindFProperty<T>(Owner, FName(FieldName, FNAME_Find));
}
