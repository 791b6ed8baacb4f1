// Stand-in only: hand-written reflection registration, the replacement for the header tool's generated code.
//
// Each reflected type gets a registration block in a .cpp beside it (for classes of Source/, in
// standin/gen/<Module>/<Header>.gen.cpp). A block defines the type's StaticClass/StaticStruct/StaticEnum and
// describes its properties, functions, flags and metadata:
//
//   STANDIN_BEGIN_CLASS(UMySettings, UDeveloperSettings, "/Script/MyModule")
//       STANDIN_CLASS_FLAGS(CLASS_Config | CLASS_DefaultConfig);
//       STANDIN_CLASS_CONFIG("MyConfig");
//       STANDIN_TYPE_META("DisplayName=My Settings");
//       STANDIN_PROPERTY(bEnabled, CPF_Edit | CPF_Config, "Category=General", "DisplayName=Enabled");
//       STANDIN_FUNCTION(DoThing, FUNC_BlueprintCallable, "Category=General");
//       STANDIN_FUNCTION_PARAMS(SetCount, FUNC_BlueprintCallable, ({"NewCount"}), "Category=General");
//   STANDIN_END_CLASS()
//
//   STANDIN_BEGIN_STRUCT(FMyStruct, "/Script/MyModule")
//       STANDIN_PROPERTY(Path, CPF_Edit, "Category=Path");
//   STANDIN_END_STRUCT()
//
//   STANDIN_BEGIN_ENUM(EMyEnum, "/Script/MyModule")
//       STANDIN_ENUM_VALUE(First, "DisplayName=The First");
//   STANDIN_END_ENUM()
//
// Metadata strings are "Key=Value" (split at the first '='; a bare "Key" has an empty value, as the header
// tool stores meta=(Key)) in UTF-8.
// The property kind follows from the member's C++ type (bool, integers, float, double, enums, FString,
// FName, FText, reflected structs, UObject pointers, TArray, TMap). Later code adds kinds by specialising
// StandIn::Reflection::TPropertyMaker<T> with a static FProperty* Make(const FPropertyParams&).
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"
#include "UObject/Package.h"

#include <cstddef>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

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

	template <typename T>
	struct TPropertyMaker;

	template <typename T>
	concept CHasCustomMaker = requires(const FPropertyParams& Params) { { TPropertyMaker<T>::Make(Params) } -> std::convertible_to<FProperty*>; };

	template <typename T>
	concept CHasStaticStruct = std::is_class_v<T> && !std::is_base_of_v<UObject, T> && requires { T::StaticStruct(); };

	template <typename T>
	concept CHasBaseStructure = requires { TBaseStructure<T>::Get(); };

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

	COREUOBJECT_API FProperty* MakeStructProperty(const FPropertyParams& Params, UScriptStruct* Struct);
	COREUOBJECT_API FProperty* MakeEnumProperty(const FPropertyParams& Params, UEnum* Enum, FNumericProperty* Underlying);
	COREUOBJECT_API FArrayProperty* MakeArrayProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FArrayOps& Ops);
	COREUOBJECT_API FMapProperty* MakeMapProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FMapOps& Ops);

	// The property for a value of C++ type T.
	template <typename T>
	FProperty* MakeProperty(const FPropertyParams& Params)
	{
		if constexpr (CHasCustomMaker<T>)
		{
			return TPropertyMaker<T>::Make(Params);
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			return new FBoolProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, int8>)
		{
			return new FInt8Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, int16>)
		{
			return new FInt16Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, int32>)
		{
			return new FIntProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, int64>)
		{
			return new FInt64Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, uint8>)
		{
			return new FByteProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, uint16>)
		{
			return new FUInt16Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, uint32>)
		{
			return new FUInt32Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, uint64>)
		{
			return new FUInt64Property(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			return new FFloatProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, double>)
		{
			return new FDoubleProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_enum_v<T>)
		{
			using Underlying = std::underlying_type_t<T>;
			FPropertyParams UnderlyingParams{FFieldVariant(), FName(TEXT("UnderlyingType")), CPF_None, 0};
			FNumericProperty* UnderlyingProp = static_cast<FNumericProperty*>(MakeProperty<std::make_unsigned_t<Underlying>>(UnderlyingParams));
			return MakeEnumProperty(Params, StaticEnum<T>(), UnderlyingProp);
		}
		else if constexpr (std::is_same_v<T, FString>)
		{
			return new FStrProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, FName>)
		{
			return new FNameProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_same_v<T, FText>)
		{
			return new FTextProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset);
		}
		else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<UObject, std::remove_pointer_t<T>>)
		{
			return new FObjectProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, std::remove_pointer_t<T>::StaticClass());
		}
		else if constexpr (TIsTArray<T>::value)
		{
			using Element = typename TIsTArray<T>::ElementType;
			FArrayProperty* Array = MakeArrayProperty(Params, (int32)sizeof(T), (int32)alignof(T), GetArrayOps<Element>());
			Array->Inner = MakeProperty<Element>(FPropertyParams{FFieldVariant(Array), Params.Name, (EPropertyFlags)(Params.Flags & ~CPF_Parm), 0});
			return Array;
		}
		else if constexpr (TIsTMap<T>::value)
		{
			using Key = typename TIsTMap<T>::KeyType;
			using Value = typename TIsTMap<T>::ValueType;
			FMapProperty* Map = MakeMapProperty(Params, (int32)sizeof(T), (int32)alignof(T), GetMapOps<Key, Value>());
			const FString BaseName = Params.Name.ToString();
			Map->KeyProp = MakeProperty<Key>(FPropertyParams{FFieldVariant(Map), FName(*(BaseName + TEXT("_Key"))), CPF_None, 0});
			Map->ValueProp = MakeProperty<Value>(FPropertyParams{FFieldVariant(Map), Params.Name, CPF_None, 0});
			return Map;
		}
		else if constexpr (CHasStaticStruct<T>)
		{
			return MakeStructProperty(Params, T::StaticStruct());
		}
		else if constexpr (CHasBaseStructure<T>)
		{
			return MakeStructProperty(Params, TBaseStructure<T>::Get());
		}
		else
		{
			static_assert(sizeof(T) == 0, "No property kind for this C++ type: specialise StandIn::Reflection::TPropertyMaker");
			return nullptr;
		}
	}

	// Builds one class, struct or function while its registration block runs.
	class COREUOBJECT_API FTypeBuilder
	{
	public:
		explicit FTypeBuilder(UStruct* InType, UClass* InClass = nullptr)
			: Type(InType)
			, Class(InClass)
		{
		}

		UStruct* GetType() const { return Type; }

		void SetClassFlags(EClassFlags Flags);
		void SetConfigName(const char* ConfigName);
		void AddTypeMeta(FMetaList Meta);

		template <typename T>
		FProperty* AddMember(const char* Name, int32 Offset, EPropertyFlags Flags, FMetaList Meta)
		{
			FProperty* Property = MakeProperty<T>(FPropertyParams{FFieldVariant(Type), MakeName(Name), Flags, Offset});
			ApplyMeta(*Property, Meta);
			Type->AddCppProperty(Property);
			return Property;
		}

		template <typename FnType>
		UFunction* AddFunction(const char* Name, FnType Function, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames, FMetaList Meta);

	private:
		UFunction* NewFunction(const char* Name, EFunctionFlags Flags, FMetaList Meta);
		void FinishFunction(UFunction* Function);

		UStruct* Type;
		// Set when building a class (casts are not available while the object model's own classes are built).
		UClass* Class;
	};

	// Parameter block layout and invocation of one C++ function signature.
	template <typename R, typename... Args>
	struct TFunctionSignature
	{
		using ReturnType = R;
		static constexpr size_t NumArgs = sizeof...(Args);

		template <typename A>
		using Stored = std::remove_cv_t<std::remove_reference_t<A>>;

		// Offsets of each argument and of the return value (last), aligned as the members of a struct.
		struct FLayout
		{
			int32 ArgOffsets[NumArgs + 1] = {};
			int32 ReturnOffset = -1;
			int32 Size = 0;
			int32 Alignment = 1;
		};

		static FLayout ComputeLayout()
		{
			FLayout Layout;
			int32 Cursor = 0;
			int32 Index = 0;
			auto Place = [&Cursor, &Layout](int32 Size, int32 Align) {
				Cursor = (Cursor + Align - 1) / Align * Align;
				const int32 At = Cursor;
				Cursor += Size;
				Layout.Alignment = FMath::Max(Layout.Alignment, Align);
				return At;
			};
			((Layout.ArgOffsets[Index++] = Place((int32)sizeof(Stored<Args>), (int32)alignof(Stored<Args>))), ...);
			if constexpr (!std::is_void_v<R>)
			{
				Layout.ReturnOffset = Place((int32)sizeof(Stored<R>), (int32)alignof(Stored<R>));
			}
			Layout.Size = (Cursor + Layout.Alignment - 1) / Layout.Alignment * Layout.Alignment;
			return Layout;
		}

		template <typename A>
		static EPropertyFlags ParamFlags()
		{
			EPropertyFlags Flags = CPF_Parm;
			if constexpr (std::is_lvalue_reference_v<A>)
			{
				if constexpr (std::is_const_v<std::remove_reference_t<A>>)
				{
					Flags |= (EPropertyFlags)(CPF_ConstParm | CPF_ReferenceParm);
				}
				else
				{
					Flags |= (EPropertyFlags)(CPF_OutParm | CPF_ReferenceParm);
				}
			}
			return Flags;
		}

		template <typename Callable, size_t... I>
		static void Invoke(Callable&& Call, void* Parms, const FLayout& Layout, std::index_sequence<I...>)
		{
			uint8* Block = static_cast<uint8*>(Parms);
			if constexpr (std::is_void_v<R>)
			{
				Call(*reinterpret_cast<Stored<Args>*>(Block + Layout.ArgOffsets[I])...);
			}
			else
			{
				*reinterpret_cast<Stored<R>*>(Block + Layout.ReturnOffset) = Call(*reinterpret_cast<Stored<Args>*>(Block + Layout.ArgOffsets[I])...);
			}
		}

		static void AddParams(UFunction* Function, const FLayout& Layout, std::initializer_list<const char*> ParamNames)
		{
			int32 Index = 0;
			const char* const* Names = ParamNames.begin();
			[[maybe_unused]] auto AddOne = [&]<typename A>(std::type_identity<A>) {
				FString Name = Index < (int32)ParamNames.size() ? FString(UTF8_TO_TCHAR(Names[Index])) : FString::Printf(TEXT("Param%d"), Index);
				FProperty* Param = MakeProperty<Stored<A>>(FPropertyParams{FFieldVariant(Function), FName(*Name), ParamFlags<A>(), Layout.ArgOffsets[Index]});
				Function->AddCppProperty(Param);
				++Index;
			};
			(AddOne(std::type_identity<Args>{}), ...);
			if constexpr (!std::is_void_v<R>)
			{
				FProperty* Return = MakeProperty<Stored<R>>(FPropertyParams{FFieldVariant(Function), FName(TEXT("ReturnValue")),
					(EPropertyFlags)(CPF_Parm | CPF_OutParm | CPF_ReturnParm), Layout.ReturnOffset});
				Function->AddCppProperty(Return);
			}
		}
	};

	template <typename T>
	struct TFunctionTraits;

	template <typename C, typename R, typename... Args>
	struct TFunctionTraits<R (C::*)(Args...)>
	{
		using Signature = TFunctionSignature<R, Args...>;
		static constexpr EFunctionFlags ExtraFlags = FUNC_Native;
		template <typename F>
		static auto Bind(F Function)
		{
			return [Function](UObject* Context, auto&&... A) -> R { return (static_cast<C*>(Context)->*Function)(A...); };
		}
	};

	template <typename C, typename R, typename... Args>
	struct TFunctionTraits<R (C::*)(Args...) const>
	{
		using Signature = TFunctionSignature<R, Args...>;
		static constexpr EFunctionFlags ExtraFlags = (EFunctionFlags)(FUNC_Native | FUNC_Const);
		template <typename F>
		static auto Bind(F Function)
		{
			return [Function](UObject* Context, auto&&... A) -> R { return (static_cast<const C*>(Context)->*Function)(A...); };
		}
	};

	template <typename R, typename... Args>
	struct TFunctionTraits<R (*)(Args...)>
	{
		using Signature = TFunctionSignature<R, Args...>;
		static constexpr EFunctionFlags ExtraFlags = (EFunctionFlags)(FUNC_Native | FUNC_Static);
		template <typename F>
		static auto Bind(F Function)
		{
			return [Function](UObject* Context, auto&&... A) -> R { return Function(A...); };
		}
	};

	template <typename FnType>
	UFunction* FTypeBuilder::AddFunction(const char* Name, FnType Function, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames, FMetaList Meta)
	{
		using Traits = TFunctionTraits<FnType>;
		using Signature = typename Traits::Signature;
		UFunction* Result = NewFunction(Name, (EFunctionFlags)(Flags | Traits::ExtraFlags), Meta);
		const typename Signature::FLayout Layout = Signature::ComputeLayout();
		Signature::AddParams(Result, Layout, ParamNames);
		Result->ParmsSize = (uint16)Layout.Size;
		Result->MinAlignment = Layout.Alignment;
		Result->ReturnValueOffset = Layout.ReturnOffset >= 0 ? (uint16)Layout.ReturnOffset : (uint16)0xFFFF;
		auto Bound = Traits::Bind(Function);
		Result->NativeInvoke = [Bound, Layout](UObject* Context, void* Parms) {
			Signature::Invoke([&Bound, Context](auto&&... A) { return Bound(Context, A...); }, Parms, Layout,
				std::make_index_sequence<Signature::NumArgs>{});
		};
		FinishFunction(Result);
		return Result;
	}

	// Builds one enum while its registration block runs.
	class COREUOBJECT_API FEnumBuilder
	{
	public:
		explicit FEnumBuilder(UEnum* InEnum, UEnum::ECppForm InForm)
			: Enum(InEnum)
			, Form(InForm)
		{
		}

		void AddValue(const char* ShortName, int64 Value, FMetaList Meta);
		void AddTypeMeta(FMetaList Meta);
		// Called once after the block: stores the names and the _MAX entry.
		void Finish();

	private:
		UEnum* Enum;
		UEnum::ECppForm Form;
		TArray<TPair<FName, int64>> Names;
		TArray<TPair<int32, FString>> PendingMeta;
	};

	// Registration internals used by the macros.
	COREUOBJECT_API UClass* BuildClass(const TCHAR* CppName, const TCHAR* PackageName, UClass* SuperClass, int32 Size, int32 Alignment,
		UObject* (*Constructor)(), const std::type_info& CppType, void (*Describe)(FTypeBuilder&));
	COREUOBJECT_API UScriptStruct* BuildStruct(const TCHAR* CppName, const TCHAR* PackageName, const FStructOps& Ops,
		void (*Describe)(FTypeBuilder&));
	COREUOBJECT_API UEnum* BuildEnum(const TCHAR* CppName, const TCHAR* PackageName, UEnum::ECppForm Form, void (*Describe)(FEnumBuilder&));

	template <typename T>
	UObject* ConstructObjectOf()
	{
		if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>)
		{
			return nullptr;
		}
		else
		{
			return new T();
		}
	}

	template <typename T>
	const FStructOps& GetStructOps()
	{
		static const FStructOps Ops = {
			[](void* D) { new (D) T(); },
			[](void* D) { static_cast<T*>(D)->~T(); },
			[](void* D, const void* S) { *static_cast<T*>(D) = *static_cast<const T*>(S); },
			[]() -> bool (*)(const void*, const void*) {
				if constexpr (requires(const T& A, const T& B) { { A == B } -> std::convertible_to<bool>; })
				{
					return [](const void* A, const void* B) -> bool { return *static_cast<const T*>(A) == *static_cast<const T*>(B); };
				}
				else
				{
					return nullptr;
				}
			}(),
			(int32)sizeof(T),
			(int32)alignof(T),
		};
		return Ops;
	}

	template <typename E>
	constexpr UEnum::ECppForm DefaultEnumForm()
	{
		return std::is_convertible_v<E, int64> ? UEnum::ECppForm::Regular : UEnum::ECppForm::EnumClass;
	}

	// Runs a registration at static initialisation so that types are findable by name before first use.
	struct COREUOBJECT_API FAutoRegister
	{
		explicit FAutoRegister(void (*Register)());
	};
}

#define STANDIN_OFFSET_OF(Type, Member) \
	([]() -> int32 { \
		_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
		return (int32)__builtin_offsetof(Type, Member); \
		_Pragma("GCC diagnostic pop") \
	}())

#define STANDIN_BEGIN_CLASS(TClass, TSuperClass, PackageName) \
	template <> \
	struct StandIn::Reflection::TTypeRegistrar<TClass> \
	{ \
		static void Describe(::StandIn::Reflection::FTypeBuilder& Builder); \
	}; \
	UClass* Z_Construct_UClass_##TClass(); \
	UClass* TClass::StaticClass() \
	{ \
		static UClass* const Class = ::StandIn::Reflection::BuildClass(TEXT(#TClass), TEXT(PackageName), \
			std::is_same_v<TClass, TSuperClass> ? nullptr : TSuperClass::StaticClass(), (int32)sizeof(TClass), (int32)alignof(TClass), \
			&::StandIn::Reflection::ConstructObjectOf<TClass>, typeid(TClass), &::StandIn::Reflection::TTypeRegistrar<TClass>::Describe); \
		return Class; \
	} \
	UClass* Z_Construct_UClass_##TClass() { return TClass::StaticClass(); } \
	static const ::StandIn::Reflection::FAutoRegister StandInAutoRegister_##TClass([] { TClass::StaticClass(); }); \
	void StandIn::Reflection::TTypeRegistrar<TClass>::Describe(::StandIn::Reflection::FTypeBuilder& Builder) \
	{ \
		using ThisType [[maybe_unused]] = TClass;

#define STANDIN_END_CLASS() }

#define STANDIN_CLASS_FLAGS(Flags) Builder.SetClassFlags((EClassFlags)(Flags))
#define STANDIN_CLASS_CONFIG(ConfigName) Builder.SetConfigName(ConfigName)
#define STANDIN_TYPE_META(...) Builder.AddTypeMeta({__VA_ARGS__})

#define STANDIN_PROPERTY(Member, Flags, ...) \
	Builder.AddMember<decltype(ThisType::Member)>(#Member, STANDIN_OFFSET_OF(ThisType, Member), (EPropertyFlags)(Flags), {__VA_ARGS__})

#define STANDIN_FUNCTION(Function, Flags, ...) \
	Builder.AddFunction(#Function, &ThisType::Function, (EFunctionFlags)(Flags), {}, {__VA_ARGS__})

#define STANDIN_FUNCTION_PARAMS(Function, Flags, ParamNames, ...) \
	Builder.AddFunction(#Function, &ThisType::Function, (EFunctionFlags)(Flags), std::initializer_list<const char*> ParamNames, {__VA_ARGS__})

#define STANDIN_BEGIN_STRUCT(TStruct, PackageName) \
	template <> \
	struct StandIn::Reflection::TTypeRegistrar<TStruct> \
	{ \
		static void Describe(::StandIn::Reflection::FTypeBuilder& Builder); \
	}; \
	UScriptStruct* TStruct::StaticStruct() \
	{ \
		static UScriptStruct* const Struct = ::StandIn::Reflection::BuildStruct(TEXT(#TStruct), TEXT(PackageName), \
			::StandIn::Reflection::GetStructOps<TStruct>(), &::StandIn::Reflection::TTypeRegistrar<TStruct>::Describe); \
		return Struct; \
	} \
	static const ::StandIn::Reflection::FAutoRegister StandInAutoRegister_##TStruct([] { TStruct::StaticStruct(); }); \
	void StandIn::Reflection::TTypeRegistrar<TStruct>::Describe(::StandIn::Reflection::FTypeBuilder& Builder) \
	{ \
		using ThisType = TStruct;

#define STANDIN_END_STRUCT() }

#define STANDIN_BEGIN_ENUM(TEnum, PackageName) \
	template <> \
	struct StandIn::Reflection::TTypeRegistrar<TEnum> \
	{ \
		static void Describe(::StandIn::Reflection::FEnumBuilder& Builder); \
	}; \
	template <> \
	UEnum* StaticEnum<TEnum>() \
	{ \
		static UEnum* const Enum = ::StandIn::Reflection::BuildEnum(TEXT(#TEnum), TEXT(PackageName), \
			::StandIn::Reflection::DefaultEnumForm<TEnum>(), &::StandIn::Reflection::TTypeRegistrar<TEnum>::Describe); \
		return Enum; \
	} \
	static const ::StandIn::Reflection::FAutoRegister StandInAutoRegister_##TEnum([] { StaticEnum<TEnum>(); }); \
	void StandIn::Reflection::TTypeRegistrar<TEnum>::Describe(::StandIn::Reflection::FEnumBuilder& Builder) \
	{ \
		using EnumType = TEnum;

#define STANDIN_ENUM_VALUE(Value, ...) Builder.AddValue(#Value, (int64)EnumType::Value, {__VA_ARGS__})

#define STANDIN_END_ENUM() }
