/*
 * Builds the reflection objects for native classes, structs and enums. Each Build function takes
 * the objects lock, creates the type object in its package, fills in the basics, then passes a
 * builder to the Describe callback, which adds members, flags and metadata. Linking, or Finish for
 * an enum, comes last because it works on what Describe added. The property factories only
 * construct; AddProperty attaches the result to the type.
 */
#include "StandIn/Reflection.h"

#include "ObjectInternals.h"
#include "StandIn/StringInterop.h"
#include "UObject/UObjectGlobals.h"

#include <cstring>

using namespace StandIn::Private;

namespace StandIn::Reflection
{
	namespace
	{
		void SplitMeta(const char* Entry, FString& OutKey, FString& OutValue)
		{
			// Splits at the first '=', so the value may itself contain one: "A=b=c" gives key "A"
			// and value "b=c". An entry without '=' becomes a key with an empty value.
			const char* Equals = std::strchr(Entry, '=');
			if (!Equals)
			{
				OutKey = StandIn::FromUtf8(Entry);
				OutValue.Reset();
				return;
			}
			OutKey = StandIn::FromUtf8(std::string_view(Entry, static_cast<size_t>(Equals - Entry)));
			OutValue = StandIn::FromUtf8(Equals + 1);
		}

		// "UTessaronSettings" -> "TessaronSettings", "FDirectoryPath" -> "DirectoryPath".
		FString StripTypePrefix(const TCHAR* CppName, const TCHAR* Prefixes)
		{
			FString Name(CppName);
			// The second letter must be upper case for the first to count as a prefix. With prefix
			// U, "UItem" becomes "Item" but "Unit" stays whole.
			if (Name.Len() > 1 && FCString::Strchr(Prefixes, Name[0]) && FChar::IsUpper(Name[1]))
			{
				Name.RightChopInline(1);
			}
			return Name;
		}

		// T is default constructed, so outer, name and flags travel through the shared
		// construction context. The previous context is put back afterwards, so a creation already
		// in progress around this one finds its own values again.
		template <typename T>
		T* NewTypeObject(UObject* Outer, const FString& Name)
		{
			FConstructionContext& Context = ConstructionContext();
			const FConstructionContext Saved = Context;
			Context = FConstructionContext{nullptr, Outer, FName(*Name), (EObjectFlags)(RF_Public | RF_MarkAsNative), true};
			T* Object = new T();
			Context = Saved;
			return Object;
		}

		// The class flags a subclass takes over from its super class; BuildClass masks out the
		// rest.
		constexpr EClassFlags InheritedClassFlags =
			(EClassFlags)(CLASS_Config | CLASS_DefaultConfig | CLASS_PerObjectConfig | CLASS_GlobalUserConfig | CLASS_ProjectUserConfig | CLASS_Transient);
	}

	FName MakeName(const char* Utf8)
	{
		return FName(*StandIn::FromUtf8(Utf8));
	}

	void ApplyMeta(FField& Field, FMetaList Meta)
	{
		for (const char* Entry : Meta)
		{
			FString Key;
			FString Value;
			SplitMeta(Entry, Key, Value);
			Field.SetMetaData(FName(*Key), MoveTemp(Value));
		}
	}

	void ApplyMeta(UField& Field, FMetaList Meta)
	{
		for (const char* Entry : Meta)
		{
			FString Key;
			FString Value;
			SplitMeta(Entry, Key, Value);
			Field.SetMetaData(FName(*Key), MoveTemp(Value));
		}
	}

	// Params.Owner must be the type that the property is later added to, as AddBitfield does with
	// its own Type.
	FProperty* MakeStructProperty(const FPropertyParams& Params, UScriptStruct* Struct)
	{
		return new FStructProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, Struct);
	}

	FProperty* MakeEnumProperty(const FPropertyParams& Params, UEnum* Enum, FNumericProperty* Underlying)
	{
		return new FEnumProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, Enum, Underlying);
	}

	FArrayProperty* MakeArrayProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FArrayOps& Ops)
	{
		return new FArrayProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, Size, Alignment, Ops);
	}

	FMapProperty* MakeMapProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FMapOps& Ops)
	{
		return new FMapProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, Size, Alignment, Ops);
	}

	FSetProperty* MakeSetProperty(const FPropertyParams& Params, int32 Size, int32 Alignment, const FSetOps& Ops)
	{
		return new FSetProperty(Params.Owner, Params.Name, Params.Flags, Params.Offset, Size, Alignment, Ops);
	}

	void FTypeBuilder::SetAddReferencedObjects(void (*AddReferencedObjects)(UObject*, FReferenceCollector&))
	{
		if (Class)
		{
			Class->ClassAddReferencedObjects = AddReferencedObjects;
		}
	}

	void FTypeBuilder::SetClassFlags(EClassFlags Flags)
	{
		if (Class)
		{
			// Flags are added, not assigned, so those that BuildClass set or inherited before
			// Describe survive.
			Class->ClassFlags |= Flags;
		}
	}

	void FTypeBuilder::SetClassCastFlags(EClassCastFlags Flags)
	{
		if (Class)
		{
			Class->ClassCastFlags |= Flags;
		}
	}

	void FTypeBuilder::SetStructFlags(EStructFlags Flags)
	{
		// Type may be cast to UScriptStruct only when the builder has no Class; for a class
		// builder the call does nothing.
		if (UScriptStruct* Struct = Class ? nullptr : static_cast<UScriptStruct*>(Type))
		{
			Struct->StructFlags |= Flags;
		}
	}

	void FTypeBuilder::AddInterface(UClass* InterfaceClass, void* (*Cast)(UObject* Object))
	{
		if (Class)
		{
			UClass::FImplementedInterface Implemented;
			Implemented.Class = InterfaceClass;
			// Cast turns an object into the address of its interface part, which can differ from
			// the object's own address under multiple inheritance.
			Implemented.GetInterfaceAddress = Cast;
			Class->Interfaces.Add(Implemented);
		}
	}

	FProperty* FTypeBuilder::AddProperty(FProperty* Property, FMetaList Meta)
	{
		// Metadata goes on first, so the property is complete when the type receives it.
		ApplyMeta(*Property, Meta);
		Type->AddCppProperty(Property);
		return Property;
	}

	// A bit-field's address cannot be taken, so its place is found by experiment: SetBit sets the
	// field in a zeroed block and the first non-zero byte gives offset and mask. If it sets the
	// third bit of byte 5, Offset is 5 and Mask is 4. No constructor runs on the block, so SetBit
	// must do nothing but set that one field, and ContainerSize must cover the whole container.
	FProperty* FTypeBuilder::AddBitfield(const char* Name, int32 ContainerSize, void (*SetBit)(void* Container), int32 FieldSize, EPropertyFlags Flags,
		FMetaList Meta)
	{
		uint8* Probe = static_cast<uint8*>(FMemory::MallocZeroed(ContainerSize, 16));
		SetBit(Probe);
		int32 Offset = 0;
		while (Offset < ContainerSize && Probe[Offset] == 0)
		{
			++Offset;
		}
		// Fires when SetBit left every byte zero; without it the next line would read past the
		// block.
		check(Offset < ContainerSize);
		// The mask must be read before the block is freed.
		const uint8 Mask = Probe[Offset];
		FMemory::Free(Probe);
		return AddProperty(new FBoolProperty(FFieldVariant(Type), MakeName(Name), Flags, Offset, Mask, FieldSize), Meta);
	}

	void FTypeBuilder::SetConfigName(const char* ConfigName)
	{
		if (Class)
		{
			// Describe runs after BuildClass copied the super class's config name, so a name set
			// here replaces the inherited one.
			Class->ClassConfigName = MakeName(ConfigName);
			Class->ClassFlags |= CLASS_Config;
		}
	}

	void FTypeBuilder::AddTypeMeta(FMetaList Meta)
	{
		ApplyMeta(*Type, Meta);
	}

	// The function is not yet part of the type. Its parameters must be added before
	// FinishFunction, which links and attaches it.
	UFunction* FTypeBuilder::NewFunction(const char* Name, EFunctionFlags Flags, FMetaList Meta)
	{
		UFunction* Function = NewTypeObject<UFunction>(Type, StandIn::FromUtf8(Name));
		Function->FunctionFlags = Flags;
		ApplyMeta(*Function, Meta);
		return Function;
	}

	void FTypeBuilder::FinishFunction(UFunction* Function)
	{
		// Link comes first, since the parameter chain and ParmsSize are read below.
		Function->Link();
		int32 NumParms = 0;
		for (FProperty* Property = Function->PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			++NumParms;
			// A return value counts as a parameter but does not by itself mark the function as
			// having out parameters.
			if (Property->HasAnyPropertyFlags(CPF_OutParm) && !Property->HasAnyPropertyFlags(CPF_ReturnParm))
			{
				Function->FunctionFlags |= FUNC_HasOutParms;
			}
		}
		Function->NumParms = (uint8)NumParms;
		Function->PropertiesSize = Function->ParmsSize;
		// Appends at the end of the child list to keep declaration order. Walking the links
		// themselves lets an empty list need no special case.
		UField** Tail = &Type->Children;
		while (*Tail)
		{
			Tail = &(*Tail)->Next;
		}
		*Tail = Function;
		if (Class)
		{
			Class->AddFunctionToFunctionMap(Function, Function->GetFName());
		}
	}

	void FEnumBuilder::AddValue(const char* ShortName, int64 Value, FMetaList Meta)
	{
		const FString Short = StandIn::FromUtf8(ShortName);
		// Regular enums use the bare name, such as "Red"; other forms are qualified, such as
		// "EColor::Red".
		const FString Full = Form == UEnum::ECppForm::Regular ? Short : Enum->GetName() + TEXT("::") + Short;
		const int32 Index = Names.Num();
		Names.Add(TPair<FName, int64>(FName(*Full), Value));
		for (const char* Entry : Meta)
		{
			FString Key;
			FString MetaValue;
			SplitMeta(Entry, Key, MetaValue);
			// Metadata is held back with the value's index, because the enum gets its values only
			// in Finish.
			PendingMeta.Add(TPair<int32, FString>(Index, Key + TEXT("=") + MetaValue));
		}
	}

	void FEnumBuilder::AddTypeMeta(FMetaList Meta)
	{
		ApplyMeta(*Enum, Meta);
	}

	void FEnumBuilder::Finish()
	{
		// The values must be in place before metadata is set on them by index.
		Enum->SetEnums(Names, Form, true);
		for (const TPair<int32, FString>& Entry : PendingMeta)
		{
			FString Key;
			FString Value;
			// The key came from SplitMeta and so holds no '=', which makes this split restore the
			// same key and value.
			Entry.Value.Split(TEXT("="), &Key, &Value);
			Enum->SetMetaData(*Key, *Value, Entry.Key);
		}
	}

	// SuperClass may be null for a root class. Otherwise it must already be built, because its
	// flags, config name and cast flags are copied here once.
	UClass* BuildClass(const TCHAR* CppName, const TCHAR* PackageName, UClass* SuperClass, int32 Size, int32 Alignment,
		UObject* (*Constructor)(), const std::type_info& CppType, void (*Describe)(FTypeBuilder&))
	{
		// The mutex is recursive, so Describe can build another type on the same thread without
		// deadlock.
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		UPackage* Package = CreatePackage(PackageName);
		UClass* Class = NewTypeObject<UClass>(Package, StripTypePrefix(CppName, TEXT("UA")));
		Class->SetSuperStruct(SuperClass);
		Class->PropertiesSize = Size;
		Class->MinAlignment = Alignment;
		Class->ClassConstructor = Constructor;
		Class->ClassFlags = CLASS_Native;
		if (SuperClass)
		{
			Class->ClassFlags |= (EClassFlags)(SuperClass->ClassFlags & InheritedClassFlags);
			Class->ClassConfigName = SuperClass->ClassConfigName;
			Class->ClassCastFlags = SuperClass->ClassCastFlags;
		}
		// Registered before Describe runs, so the C++ type is already mapped to this class while
		// its members are added.
		RegisterCppType(CppType, Class);
		FTypeBuilder Builder(Class, Class);
		Describe(Builder);
		Class->Link();
		return Class;
	}

	UScriptStruct* BuildStruct(const TCHAR* CppName, const TCHAR* PackageName, const FStructOps& Ops, void (*Describe)(FTypeBuilder&))
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		UPackage* Package = CreatePackage(PackageName);
		UScriptStruct* Struct = NewTypeObject<UScriptStruct>(Package, StripTypePrefix(CppName, TEXT("F")));
		// Only the address is kept, so Ops must live as long as the struct.
		Struct->CppStructOps = &Ops;
		Struct->StructFlags = (EStructFlags)(Ops.Flags | STRUCT_Native);
		Struct->PropertiesSize = Ops.Size;
		Struct->MinAlignment = Ops.Alignment;
		FTypeBuilder Builder(Struct);
		Describe(Builder);
		Struct->Link();
		return Struct;
	}

	UEnum* BuildEnum(const TCHAR* CppName, const TCHAR* PackageName, UEnum::ECppForm Form, void (*Describe)(FEnumBuilder&))
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		UPackage* Package = CreatePackage(PackageName);
		// Enums keep their full C++ name; no prefix is stripped.
		UEnum* Enum = NewTypeObject<UEnum>(Package, FString(CppName));
		Enum->CppType = CppName;
		FEnumBuilder Builder(Enum, Form);
		Describe(Builder);
		Builder.Finish();
		return Enum;
	}

	// Runs Register during construction, so an instance with static storage registers its types
	// while the program initializes.
	FAutoRegister::FAutoRegister(void (*Register)())
	{
		Register();
	}
}
