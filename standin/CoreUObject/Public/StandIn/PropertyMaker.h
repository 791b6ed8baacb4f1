// Stand-in only: the property kind for a C++ member type, used by the registration blocks (StandIn/Reflection.h)
// and by structs made at run time.
#pragma once

#include "CoreMinimal.h"
#include "Templates/SubclassOf.h"
#include "UObject/Class.h"
#include "UObject/LazyObjectPtr.h"
#include "UObject/ObjectMacros.h"
#include "UObject/ObjectPtr.h"
#include "UObject/ScriptInterface.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/SoftObjectPtr.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtrTemplates.h"

#include <initializer_list>
#include <tuple>
#include <type_traits>

namespace StandIn::Reflection
{
	using FMetaList = std::initializer_list<const char*>;

	// Applies "Key=Value" strings to a field or type.
	COREUOBJECT_API void ApplyMeta(FField& Field, FMetaList Meta);
	COREUOBJECT_API void ApplyMeta(UField& Field, FMetaList Meta);
	COREUOBJECT_API FName MakeName(const char* Utf8);

	// Where a new property goes and what it is called.
	struct FPropertyParams
	{
		FFieldVariant Owner;
		FName Name;
		EPropertyFlags Flags;
		int32 Offset;
	};

	// Specialise with a static FProperty* Make(const FPropertyParams&) to give a C++ type its own kind.
	template <typename T>
	struct TPropertyMaker;

	// TPropertyMaker is only declared, so for a type without a specialisation the call is
	// ill-formed and the concept is false rather than an error. A specialisation has to be visible
	// before the first MakeProperty call for its type, because the answer must not change within a
	// program.
	template <typename T>
	concept CHasCustomMaker = requires(const FPropertyParams& Params) { { TPropertyMaker<T>::Make(Params) } -> std::convertible_to<FProperty*>; };

	// UObject classes are excluded because they are reflected through StaticClass and held by
	// pointer, never as a struct value.
	template <typename T>
	concept CHasStaticStruct = std::is_class_v<T> && !std::is_base_of_v<UObject, T> && requires { T::StaticStruct(); };

	template <typename T>
	concept CHasBaseStructure = requires { TBaseStructure<T>::Get(); };

	// Recognises the container and pointer templates; ElementType is the template argument.
	template <typename T, template <typename...> class Template>
	struct TIsInstance : std::false_type
	{
	};
	// Matches only templates whose parameters are all types. ElementType exists only in this
	// matching form, so callers test value in an if constexpr before naming it.
	template <template <typename...> class Template, typename... Args>
	struct TIsInstance<Template<Args...>, Template> : std::true_type
	{
		using ElementType = std::tuple_element_t<0, std::tuple<Args...>>;
	};

	template <typename T>
	struct TIsTArray : std::false_type
	{
	};
	template <typename E, typename A>
	struct TIsTArray<TArray<E, A>> : std::true_type
	{
		using ElementType = E;
	};

	template <typename T>
	struct TIsTMap : std::false_type
	{
	};
	template <typename K, typename V, typename SA, typename KF>
	struct TIsTMap<TMap<K, V, SA, KF>> : std::true_type
	{
		using KeyType = K;
		using ValueType = V;
	};

	template <typename T>
	struct TIsTSet : std::false_type
	{
	};
	template <typename E, typename KF, typename A>
	struct TIsTSet<TSet<E, KF, A>> : std::true_type
	{
		using ElementType = E;
	};

	// True for UClass and classes derived from it, also when the pointee is const: const UClass*
	// loses its pointer, then its const, before the base test.
	template <typename T>
	constexpr bool TIsClassPointer = std::is_pointer_v<T> && std::is_base_of_v<UClass, std::remove_cv_t<std::remove_pointer_t<T>>>;

	COREUOBJECT_API FProperty* MakeStructProperty(const FPropertyParams& Params, UScriptStruct* Struct);
	COREUOBJECT_API FProperty* MakeEnumProperty(const FPropertyParams& Params, UEnum* Enum, FNumericProperty* Underlying);
	COREUOBJECT_API FArrayProperty* MakeArrayProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FArrayOps& Ops);
	COREUOBJECT_API FMapProperty* MakeMapProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FMapOps& Ops);
	COREUOBJECT_API FSetProperty* MakeSetProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FSetOps& Ops);

	// Returns a changed copy and leaves Params as it was. Flags can only be added here, not
	// cleared; the 64-bit parameter keeps property flags above bit 31.
	inline FPropertyParams WithFlags(const FPropertyParams& Params, uint64 ExtraFlags)
	{
		return FPropertyParams{Params.Owner, Params.Name, (EPropertyFlags)(Params.Flags | ExtraFlags), Params.Offset};
	}

	// The property for a value of C++ type T (a C array's element type; the caller sets ArrayDim).
	template <typename T>
	FProperty* MakeProperty(const FPropertyParams& Params)
	{
		// The first matching branch wins, so the order below matters: narrower tests stand before
		// wider ones. The is_same tests want the exact type, so a const or reference type has to
		// be stripped first, as TFunctionSignature does with Stored.
		const FFieldVariant Owner = Params.Owner;
		const FName Name = Params.Name;
		const EPropertyFlags Flags = Params.Flags;
		const int32 Offset = Params.Offset;
		// Tested first so that a specialisation overrides the built-in kind, even for a type that
		// a later branch would accept.
		if constexpr (CHasCustomMaker<T>)
		{
			return TPropertyMaker<T>::Make(Params);
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			// Only for a whole bool. A bit-field member has no offset of its own to pass here, so
			// it goes through FTypeBuilder::AddBitfield, which works out the byte and mask.
			return new FBoolProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, int8>)
		{
			return new FInt8Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, int16>)
		{
			return new FInt16Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, int32>)
		{
			return new FIntProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, int64>)
		{
			return new FInt64Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, uint8>)
		{
			return new FByteProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, uint16>)
		{
			return new FUInt16Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, uint32>)
		{
			return new FUInt32Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, uint64>)
		{
			return new FUInt64Property(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			return new FFloatProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, double>)
		{
			return new FDoubleProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_enum_v<T>)
		{
			using Underlying = std::underlying_type_t<T>;
			// The underlying property reads the same bytes as the enum, hence offset 0, and it
			// starts with no owner. An enum class based on uint8 recurses into the uint8 branch
			// and gets an FByteProperty.
			FPropertyParams UnderlyingParams{FFieldVariant(), FName(TEXT("UnderlyingType")), CPF_None, 0};
			// The cast is unchecked, so the enum's underlying type must map to one of the numeric
			// kinds.
			FNumericProperty* UnderlyingProp = static_cast<FNumericProperty*>(MakeProperty<Underlying>(UnderlyingParams));
			// StaticEnum builds the enum on first use, so this works whatever order the
			// registration blocks run in.
			return MakeEnumProperty(Params, StaticEnum<T>(), UnderlyingProp);
		}
		else if constexpr (TIsTEnumAsByte<T>::value)
		{
			// The value is stored as one byte, so the kind is a byte property that knows its enum,
			// not an FEnumProperty with a separate underlying property.
			return new FByteProperty(Owner, Name, Flags, Offset, StaticEnum<typename T::EnumType>());
		}
		else if constexpr (std::is_same_v<T, FString>)
		{
			return new FStrProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, FName>)
		{
			return new FNameProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (std::is_same_v<T, FText>)
		{
			return new FTextProperty(Owner, Name, Flags, Offset);
		}
		else if constexpr (TIsClassPointer<T>)
		{
			// Must come before the object pointer branch, which would also accept UClass* and make
			// a plain object property. A raw class pointer names no narrower base, so UObject is
			// the limit.
			return new FClassProperty(Owner, Name, Flags, Offset, UObject::StaticClass());
		}
		else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<UObject, std::remove_cv_t<std::remove_pointer_t<T>>>)
		{
			return new FObjectProperty(Owner, Name, Flags, Offset, std::remove_cv_t<std::remove_pointer_t<T>>::StaticClass());
		}
		else if constexpr (TIsTObjectPtr<T>::value)
		{
			using Element = typename TIsTObjectPtr<T>::ElementType;
			// The same class-or-object split as for raw pointers; the wrapper flag records that
			// the member is a TObjectPtr.
			if constexpr (std::is_base_of_v<UClass, Element>)
			{
				return new FClassProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_TObjectPtrWrapper), Offset, UObject::StaticClass());
			}
			else
			{
				return new FObjectProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_TObjectPtrWrapper), Offset, Element::StaticClass());
			}
		}
		else if constexpr (TIsInstance<T, TSubclassOf>::value)
		{
			// Unlike a raw UClass*, the template argument supplies the base class:
			// TSubclassOf<AActor> passes AActor's class.
			return new FClassProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_UObjectWrapper), Offset, TIsInstance<T, TSubclassOf>::ElementType::StaticClass());
		}
		else if constexpr (std::is_same_v<T, FWeakObjectPtr>)
		{
			return new FWeakObjectProperty(Owner, Name, Flags, Offset, UObject::StaticClass());
		}
		else if constexpr (TIsInstance<T, TWeakObjectPtr>::value)
		{
			return new FWeakObjectProperty(Owner, Name, Flags, Offset, TIsInstance<T, TWeakObjectPtr>::ElementType::StaticClass());
		}
		else if constexpr (TIsInstance<T, TLazyObjectPtr>::value)
		{
			return new FLazyObjectProperty(Owner, Name, Flags, Offset, TIsInstance<T, TLazyObjectPtr>::ElementType::StaticClass());
		}
		else if constexpr (TIsInstance<T, TSoftObjectPtr>::value)
		{
			return new FSoftObjectProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_UObjectWrapper), Offset,
				TIsInstance<T, TSoftObjectPtr>::ElementType::StaticClass());
		}
		else if constexpr (TIsInstance<T, TSoftClassPtr>::value)
		{
			return new FSoftClassProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_UObjectWrapper), Offset,
				TIsInstance<T, TSoftClassPtr>::ElementType::StaticClass());
		}
		else if constexpr (TIsInstance<T, TScriptInterface>::value)
		{
			return new FInterfaceProperty(Owner, Name, (EPropertyFlags)(Flags | CPF_UObjectWrapper), Offset,
				TIsInstance<T, TScriptInterface>::ElementType::StaticClass());
		}
		else if constexpr (TIsTArray<T>::value)
		{
			using Element = typename TIsTArray<T>::ElementType;
			// The array property is created before its element property because it is the
			// element's owner. Size and alignment describe the container object itself, not its
			// elements.
			FArrayProperty* Array = MakeArrayProperty(Params, (int32)sizeof(T), (int32)alignof(T), GetArrayOps<Element>());
			// The element sits at offset 0 of its own slot. It inherits the member's flags except
			// CPF_Parm, since only the array is a parameter: CPF_Edit | CPF_Parm leaves CPF_Edit.
			// Nested element types recurse through MakeProperty.
			Array->Inner = MakeProperty<Element>(FPropertyParams{FFieldVariant(Array), Name, (EPropertyFlags)(Flags & ~CPF_Parm), 0});
			return Array;
		}
		else if constexpr (TIsTMap<T>::value)
		{
			using Key = typename TIsTMap<T>::KeyType;
			using Value = typename TIsTMap<T>::ValueType;
			FMapProperty* Map = MakeMapProperty(Params, (int32)sizeof(T), (int32)alignof(T), GetMapOps<Key, Value>());
			// The suffix keeps the two inner names apart: a map member Scores gets a key property
			// Scores_Key and a value property Scores. Neither takes over the member's flags,
			// unlike an array's element.
			Map->KeyProp = MakeProperty<Key>(FPropertyParams{FFieldVariant(Map), FName(*(Name.ToString() + TEXT("_Key"))), CPF_None, 0});
			Map->ValueProp = MakeProperty<Value>(FPropertyParams{FFieldVariant(Map), Name, CPF_None, 0});
			return Map;
		}
		else if constexpr (TIsTSet<T>::value)
		{
			using Element = typename TIsTSet<T>::ElementType;
			FSetProperty* Set = MakeSetProperty(Params, (int32)sizeof(T), (int32)alignof(T), GetSetOps<Element>());
			// As with maps, the element starts with no flags, so edit or config flags are found on
			// the set property alone.
			Set->ElementProp = MakeProperty<Element>(FPropertyParams{FFieldVariant(Set), Name, CPF_None, 0});
			return Set;
		}
		else if constexpr (CHasStaticStruct<T>)
		{
			// A type that offers both StaticStruct and TBaseStructure uses StaticStruct, as this
			// branch comes first.
			return MakeStructProperty(Params, T::StaticStruct());
		}
		else if constexpr (CHasBaseStructure<T>)
		{
			return MakeStructProperty(Params, TBaseStructure<T>::Get());
		}
		else
		{
			// The condition depends on T, so it fails only when this branch is instantiated for an
			// unsupported type; the return after it is never reached.
			static_assert(sizeof(T) == 0, "No property kind for this C++ type: specialise StandIn::Reflection::TPropertyMaker");
			return nullptr;
		}
	}

	// A property for a member of C++ type T; C arrays (T[N]) get ArrayDim N.
	template <typename T>
	FProperty* MakeMemberProperty(const FPropertyParams& Params)
	{
		// remove_extent strips just the outer dimension, so int32[2][3] would leave int32[3],
		// which has no property kind. The assert reports that case in clearer words.
		static_assert(std::rank_v<T> <= 1, "Only one-dimensional C arrays can be reflected");
		FProperty* Property = MakeProperty<std::remove_extent_t<T>>(Params);
		if constexpr (std::is_array_v<T>)
		{
			// For int32 Slots[4] the property is an FIntProperty at the offset of Slots[0] with
			// ArrayDim 4. A member that is no array keeps the value set by the constructor.
			Property->ArrayDim = (int32)std::extent_v<T>;
		}
		return Property;
	}
}
