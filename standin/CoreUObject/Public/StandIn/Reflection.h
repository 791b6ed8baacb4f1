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
// The property kind follows from the member's C++ type (see StandIn/PropertyMaker.h); bit-field bools use
// STANDIN_BITFIELD_PROPERTY, and README-reflection.md lists the rest.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Object.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"
#include "UObject/Package.h"
#include "StandIn/PropertyMaker.h"

#include <cstddef>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

namespace StandIn::Reflection
{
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
		// The class's reporter of the references it holds outside its registered properties.
		void SetAddReferencedObjects(void (*AddReferencedObjects)(UObject*, FReferenceCollector&));
		void SetClassCastFlags(EClassCastFlags Flags);
		void SetConfigName(const char* ConfigName);
		void SetStructFlags(EStructFlags Flags);
		void AddTypeMeta(FMetaList Meta);
		// The class implements the interface (a UInterface class); Cast reaches the interface part of an object.
		void AddInterface(UClass* InterfaceClass, void* (*Cast)(UObject* Object));

		template <typename T>
		FProperty* AddMember(const char* Name, int32 Offset, EPropertyFlags Flags, FMetaList Meta)
		{
			return AddProperty(MakeMemberProperty<T>(FPropertyParams{FFieldVariant(Type), MakeName(Name), Flags, Offset}), Meta);
		}

		// A bit of a bit-field: SetBit sets it in a zeroed block of ContainerSize bytes, which tells its byte
		// and mask; FieldSize is the size of the declared storage type.
		FProperty* AddBitfield(const char* Name, int32 ContainerSize, void (*SetBit)(void* Container), int32 FieldSize, EPropertyFlags Flags,
			FMetaList Meta);

		template <typename FnType>
		UFunction* AddFunction(const char* Name, FnType Function, EFunctionFlags Flags, std::initializer_list<const char*> ParamNames, FMetaList Meta);

	private:
		FProperty* AddProperty(FProperty* Property, FMetaList Meta);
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
		using Traits = TStructOpsTypeTraits<T>;
		static const FStructOps Ops = {
			[](void* D) { new (D) T(); },
			[](void* D) { static_cast<T*>(D)->~T(); },
			[](void* D, const void* S) { *static_cast<T*>(D) = *static_cast<const T*>(S); },
			[]() -> bool (*)(const void*, const void*, uint32) {
				if constexpr (Traits::WithIdentical)
				{
					return [](const void* A, const void* B, uint32 PortFlags) -> bool {
						return static_cast<const T*>(A)->Identical(static_cast<const T*>(B), PortFlags);
					};
				}
				else if constexpr (Traits::WithIdenticalViaEquality)
				{
					return [](const void* A, const void* B, uint32) -> bool { return *static_cast<const T*>(A) == *static_cast<const T*>(B); };
				}
				else
				{
					return nullptr;
				}
			}(),
			[]() -> bool (*)(FString&, const void*, const void*, UObject*, int32, UObject*) {
				if constexpr (Traits::WithExportTextItem)
				{
					return [](FString& ValueStr, const void* Value, const void* Defaults, UObject* Parent, int32 PortFlags, UObject* Root) -> bool {
						if (Defaults)
						{
							return static_cast<const T*>(Value)->ExportTextItem(ValueStr, *static_cast<const T*>(Defaults), Parent, PortFlags, Root);
						}
						const T Default{};
						return static_cast<const T*>(Value)->ExportTextItem(ValueStr, Default, Parent, PortFlags, Root);
					};
				}
				else
				{
					return nullptr;
				}
			}(),
			[]() -> bool (*)(const TCHAR*&, void*, int32, UObject*, FOutputDevice*) {
				if constexpr (Traits::WithImportTextItem)
				{
					return [](const TCHAR*& Buffer, void* Value, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText) -> bool {
						return static_cast<T*>(Value)->ImportTextItem(Buffer, PortFlags, Parent, ErrorText);
					};
				}
				else
				{
					return nullptr;
				}
			}(),
			(int32)sizeof(T),
			(int32)alignof(T),
			(EStructFlags)((Traits::WithZeroConstructor ? (uint32)STRUCT_ZeroConstructor : 0u)
				| (Traits::WithNoDestructor || std::is_trivially_destructible_v<T> ? (uint32)STRUCT_NoDestructor : 0u)
				| (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> ? (uint32)STRUCT_IsPlainOldData : 0u)
				| (Traits::WithIdentical || Traits::WithIdenticalViaEquality ? (uint32)STRUCT_IdenticalNative : 0u)
				| (Traits::WithExportTextItem ? (uint32)STRUCT_ExportTextItemNative : 0u)
				| (Traits::WithImportTextItem ? (uint32)STRUCT_ImportTextItemNative : 0u)),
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
		using ThisType [[maybe_unused]] = TClass; \
		Builder.SetAddReferencedObjects(&TClass::AddReferencedObjects);

#define STANDIN_END_CLASS() }

#define STANDIN_CLASS_FLAGS(Flags) Builder.SetClassFlags((EClassFlags)(Flags))
#define STANDIN_CLASS_CAST_FLAGS(Flags) Builder.SetClassCastFlags((EClassCastFlags)(Flags))
#define STANDIN_STRUCT_FLAGS(Flags) Builder.SetStructFlags((EStructFlags)(Flags))
// The class implements IInterface (declared with STANDIN_BEGIN_INTERFACE).
#define STANDIN_CLASS_INTERFACE(IInterface) \
	Builder.AddInterface(IInterface::StaticClass(), [](UObject* Object) -> void* { return static_cast<IInterface*>(static_cast<ThisType*>(Object)); })
#define STANDIN_CLASS_CONFIG(ConfigName) Builder.SetConfigName(ConfigName)
#define STANDIN_TYPE_META(...) Builder.AddTypeMeta({__VA_ARGS__})

#define STANDIN_PROPERTY(Member, Flags, ...) \
	Builder.AddMember<decltype(ThisType::Member)>(#Member, STANDIN_OFFSET_OF(ThisType, Member), (EPropertyFlags)(Flags), {__VA_ARGS__})

// A bit-field bool (uint8 bEnabled : 1). Its byte and mask are found by setting it in zeroed memory, as the
// engine's generated code does; that memory is no constructed object, hence no sanitizer.
#define STANDIN_BITFIELD_PROPERTY(Member, Flags, ...) \
	do \
	{ \
		struct FSetBit \
		{ \
			__attribute__((no_sanitize("undefined"))) static void Set(void* Container) { static_cast<ThisType*>(Container)->Member = 1; } \
		}; \
		Builder.AddBitfield(#Member, (int32)sizeof(ThisType), &FSetBit::Set, (int32)sizeof(decltype(ThisType::Member)), (EPropertyFlags)(Flags), {__VA_ARGS__}); \
	} while (false)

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
		using ThisType [[maybe_unused]] = TStruct;

#define STANDIN_END_STRUCT() }

// A core type without StaticStruct (FVector ...): defines TBaseStructure<TStruct>::Get().
#define STANDIN_BEGIN_BASE_STRUCT(TStruct, PackageName) \
	template <> \
	struct StandIn::Reflection::TTypeRegistrar<TStruct> \
	{ \
		static void Describe(::StandIn::Reflection::FTypeBuilder& Builder); \
	}; \
	UScriptStruct* TBaseStructure<TStruct>::Get() \
	{ \
		static UScriptStruct* const Struct = ::StandIn::Reflection::BuildStruct(TEXT(#TStruct), TEXT(PackageName), \
			::StandIn::Reflection::GetStructOps<TStruct>(), &::StandIn::Reflection::TTypeRegistrar<TStruct>::Describe); \
		return Struct; \
	} \
	static const ::StandIn::Reflection::FAutoRegister StandInAutoRegister_##TStruct([] { TBaseStructure<TStruct>::Get(); }); \
	void StandIn::Reflection::TTypeRegistrar<TStruct>::Describe(::StandIn::Reflection::FTypeBuilder& Builder) \
	{ \
		using ThisType [[maybe_unused]] = TStruct;

// An interface: UInterfaceClass (derived from UInterface) is its reflected class, IInterface the C++ side,
// whose StaticClass gives UInterfaceClass too (TScriptInterface<IInterface> needs it).
#define STANDIN_BEGIN_INTERFACE(UInterfaceClass, IInterface, PackageName) \
	UClass* IInterface::StaticClass() \
	{ \
		return UInterfaceClass::StaticClass(); \
	} \
	STANDIN_BEGIN_CLASS(UInterfaceClass, UInterface, PackageName) \
		STANDIN_CLASS_FLAGS(CLASS_Interface | CLASS_Abstract);

#define STANDIN_END_INTERFACE() STANDIN_END_CLASS()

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
