// Property kinds, C++ type names, flags and casts of the reflection fixture.
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	using FKindTest = FTessaronReflectionTest;
}

// Kinds are compared by exact class, not by a cast, so a derived kind in place of its base would
// fail. An enum class member gets FEnumProperty, while a TEnumAsByte member gets FByteProperty and
// shows its enum only in the C++ type name.
TEST_F(FKindTest, EachMemberTypeGetsTheEngineKindAndCppType)
{
	struct FCase
	{
		const char* Name;
		FFieldClass* Kind;
		const char* CppType;
		// Template arguments, which GetCPPType writes through its pointer argument instead of
		// returning them. A TArray of int32 is thus checked in two parts, "TArray" and "<int32>";
		// the wrapper types such as TObjectPtr carry their argument in the returned name and leave
		// this empty.
		const char* Extended;
	};
	// The first three rows are all FBoolProperty: a real bool reports "bool", while a bit field
	// reports the integer type it is declared with, here uint8 or uint32.
	const std::vector<FCase> Cases = {
		{"bEnabled", FBoolProperty::StaticClass(), "bool", ""},
		{"bBitFirst", FBoolProperty::StaticClass(), "uint8", ""},
		{"bWideBit", FBoolProperty::StaticClass(), "uint32", ""},
		{"Int8Value", FInt8Property::StaticClass(), "int8", ""},
		{"Int16Value", FInt16Property::StaticClass(), "int16", ""},
		{"IntValue", FIntProperty::StaticClass(), "int32", ""},
		{"Int64Value", FInt64Property::StaticClass(), "int64", ""},
		{"ByteValue", FByteProperty::StaticClass(), "uint8", ""},
		{"UInt16Value", FUInt16Property::StaticClass(), "uint16", ""},
		{"UInt32Value", FUInt32Property::StaticClass(), "uint32", ""},
		{"UInt64Value", FUInt64Property::StaticClass(), "uint64", ""},
		{"FloatValue", FFloatProperty::StaticClass(), "float", ""},
		{"DoubleValue", FDoubleProperty::StaticClass(), "double", ""},
		{"Mode", FEnumProperty::StaticClass(), "ETessaronFixtureMode", ""},
		{"LegacyEnum", FByteProperty::StaticClass(), "TEnumAsByte<ETessaronFixtureLegacy>", ""},
		{"Name", FStrProperty::StaticClass(), "FString", ""},
		{"Tag", FNameProperty::StaticClass(), "FName", ""},
		{"Caption", FTextProperty::StaticClass(), "FText", ""},
		{"ObjectRef", FObjectProperty::StaticClass(), "UObject*", ""},
		{"MeshRef", FObjectProperty::StaticClass(), "TObjectPtr<UTessaronFixtureMesh>", ""},
		{"ClassRef", FClassProperty::StaticClass(), "UClass*", ""},
		{"AssetClass", FClassProperty::StaticClass(), "TSubclassOf<UTessaronFixtureAsset>", ""},
		{"WeakRef", FWeakObjectProperty::StaticClass(), "TWeakObjectPtr<UObject>", ""},
		{"LazyRef", FLazyObjectProperty::StaticClass(), "TLazyObjectPtr<UObject>", ""},
		{"SoftMesh", FSoftObjectProperty::StaticClass(), "TSoftObjectPtr<UTessaronFixtureMesh>", ""},
		{"SoftAssetClass", FSoftClassProperty::StaticClass(), "TSoftClassPtr<UTessaronFixtureAsset>", ""},
		{"SoftPath", FStructProperty::StaticClass(), "FSoftObjectPath", ""},
		{"InterfaceRef", FInterfaceProperty::StaticClass(), "TScriptInterface<ITessaronFixtureInterface>", ""},
		{"Location", FStructProperty::StaticClass(), "FVector", ""},
		{"LocationF", FStructProperty::StaticClass(), "FVector3f", ""},
		{"Transform", FStructProperty::StaticClass(), "FTransform", ""},
		{"GameplayTags", FStructProperty::StaticClass(), "FGameplayTagContainer", ""},
		{"Instanced", FStructProperty::StaticClass(), "FInstancedStruct", ""},
		{"Numbers", FArrayProperty::StaticClass(), "TArray", "<int32>"},
		{"AssetArray", FArrayProperty::StaticClass(), "TArray", "<TObjectPtr<UTessaronFixtureAsset>>"},
		{"NameToInner", FMapProperty::StaticClass(), "TMap", "<FName, FTessaronFixtureInner>"},
		{"NameSet", FSetProperty::StaticClass(), "TSet", "<FName>"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FProperty* Property = Prop(Case.Name);
		// Must stop here on null, since the next lines dereference the property. This also ends
		// the test, so the rows after a misspelt name are not run.
		ASSERT_NE(Property, nullptr);
		EXPECT_EQ(Property->GetClass(), Case.Kind);
		// Declared inside the loop so that the arguments of one container cannot carry over into
		// the next row.
		FString Extended;
		EXPECT_EQ(U8(Property->GetCPPType(&Extended)), Case.CppType);
		EXPECT_EQ(U8(Extended), Case.Extended);
	}
}

// CastField gives null unless the property's kind is the asked one or derives from it. Class
// references count as object references, while weak, lazy and soft ones share only
// FObjectPropertyBase with them. Code that casts to FObjectProperty therefore skips those three,
// and interface references need a branch of their own.
TEST_F(FKindTest, CastsFollowTheEngineKindTree)
{
	struct FCase
	{
		const char* Name;
		bool bObjectBase;
		bool bObject;
		bool bSoftObject;
		// True for LegacyEnum because a byte property is numeric even when it holds an enum. Mode
		// is false: an FEnumProperty is not itself a number kind.
		bool bNumeric;
	};
	const std::vector<FCase> Cases = {
		{"ObjectRef", true, true, false, false},
		{"ClassRef", true, true, false, false},
		{"WeakRef", true, false, false, false},
		{"LazyRef", true, false, false, false},
		{"SoftMesh", true, false, true, false},
		{"SoftAssetClass", true, false, true, false},
		{"InterfaceRef", false, false, false, false},
		{"LegacyEnum", false, false, false, true},
		{"Mode", false, false, false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FProperty* Property = Prop(Case.Name);
		EXPECT_EQ(CastField<FObjectPropertyBase>(Property) != nullptr, Case.bObjectBase);
		EXPECT_EQ(CastField<FObjectProperty>(Property) != nullptr, Case.bObject);
		EXPECT_EQ(CastField<FSoftObjectProperty>(Property) != nullptr, Case.bSoftObject);
		EXPECT_EQ(CastField<FNumericProperty>(Property) != nullptr, Case.bNumeric);
		EXPECT_EQ(Property->HasAnyCastFlags(CASTCLASS_FObjectPropertyBase), Case.bObjectBase) << "cast flags agree with the casts";
	}
	EXPECT_EQ(U8(Prop("Numbers")->GetClass()->GetName()), "ArrayProperty") << "kinds are named without their F";
	EXPECT_EQ(U8(Prop("IntValue")->GetFullName()), "IntProperty /Script/TessaronFixtures.TessaronReflectionFixture:IntValue");
	// The class that values must derive from is kept in MetaClass for class and soft class
	// properties, in PropertyClass for object references and in InterfaceClass for interfaces. A
	// plain UClass* has UObject as its limit, which admits every class.
	EXPECT_EQ(CastField<FClassProperty>(Prop("AssetClass"))->MetaClass, UTessaronFixtureAsset::StaticClass());
	EXPECT_EQ(CastField<FClassProperty>(Prop("ClassRef"))->MetaClass, UObject::StaticClass());
	EXPECT_EQ(CastField<FSoftClassProperty>(Prop("SoftAssetClass"))->MetaClass, UTessaronFixtureAsset::StaticClass());
	EXPECT_EQ(CastField<FObjectPropertyBase>(Prop("SoftMesh"))->PropertyClass, UTessaronFixtureMesh::StaticClass());
	EXPECT_EQ(CastField<FInterfaceProperty>(Prop("InterfaceRef"))->InterfaceClass, UTessaronFixtureInterface::StaticClass());
	EXPECT_EQ(CastField<FByteProperty>(Prop("LegacyEnum"))->Enum, StaticEnum<ETessaronFixtureLegacy>());
	// LegacyEnum and ByteValue have the same kind, so the cast alone cannot tell an enum byte from
	// a plain one; IsEnum does.
	EXPECT_TRUE(CastField<FByteProperty>(Prop("LegacyEnum"))->IsEnum());
	EXPECT_FALSE(CastField<FByteProperty>(Prop("ByteValue"))->IsEnum());
}

// HasAllPropertyFlags needs every bit of its mask and HasAnyPropertyFlags a single one. That
// matters for the negative checks on combined masks: a false result from HasAny proves that none
// of the bits is set.
TEST_F(FKindTest, DeclaredFlagsAndMetadataAreKept)
{
	EXPECT_TRUE(Prop("ReadOnlyValue")->HasAllPropertyFlags(CPF_Edit | CPF_EditConst));
	EXPECT_TRUE(Prop("BlueprintReadOnlyValue")->HasAnyPropertyFlags(CPF_BlueprintReadOnly));
	EXPECT_TRUE(Prop("DefaultsOnlyValue")->HasAnyPropertyFlags(CPF_DisableEditOnInstance));
	EXPECT_TRUE(Prop("FixedSizeArray")->HasAnyPropertyFlags(CPF_EditFixedSize));
	EXPECT_TRUE(Prop("SessionToken")->HasAllPropertyFlags(CPF_Transient | CPF_Edit));
	EXPECT_TRUE(Prop("DuplicateTransientValue")->HasAnyPropertyFlags(CPF_DuplicateTransient));
	EXPECT_TRUE(Prop("DeprecatedValue_DEPRECATED")->HasAnyPropertyFlags(CPF_Deprecated));
	// Deprecation given only as metadata leaves the flag clear, so a field iteration that excludes
	// deprecated properties still visits this one.
	EXPECT_FALSE(Prop("MetaDeprecatedValue")->HasAnyPropertyFlags(CPF_Deprecated));
	EXPECT_TRUE(Prop("MetaDeprecatedValue")->HasMetaData(TEXT("DeprecatedProperty")));
	EXPECT_EQ(U8(Prop("MetaDeprecatedValue")->GetMetaData(TEXT("DeprecationMessage"))), "Will be removed");
	EXPECT_TRUE(Prop("ApiKey")->GetBoolMetaData(TEXT("PasswordField")));
	EXPECT_EQ(U8(Prop("AdvancedLevel")->GetMetaData(TEXT("EditCondition"))), "bAdvanced");
	EXPECT_TRUE(Prop("RunSpeed")->HasMetaData(TEXT("EditConditionHides")));
	// Metadata is kept as text even where it is a number, so limits compare as "0" and "10" and
	// have to be parsed before use.
	EXPECT_EQ(U8(Prop("IntValue")->GetMetaData(TEXT("ClampMin"))), "0");
	EXPECT_EQ(U8(Prop("FloatValue")->GetMetaData(TEXT("UIMax"))), "10");

	// Wrapper templates are marked as the header tool marks them.
	EXPECT_TRUE(Prop("MeshRef")->HasAllPropertyFlags(CPF_TObjectPtrWrapper));
	EXPECT_FALSE(Prop("ObjectRef")->HasAnyPropertyFlags(CPF_TObjectPtr));
	EXPECT_TRUE(Prop("AssetClass")->HasAnyPropertyFlags(CPF_UObjectWrapper));
	// What zero-filled memory may stand for.
	EXPECT_TRUE(Prop("IntValue")->HasAllPropertyFlags(CPF_ZeroConstructor | CPF_IsPlainOldData | CPF_NoDestructor));
	// An FString owns memory, so it needs its destructor, and neither bit may be set. Code that
	// skips construction or destruction on the strength of these flags would otherwise leak it.
	EXPECT_FALSE(Prop("Name")->HasAnyPropertyFlags(CPF_ZeroConstructor | CPF_NoDestructor));
	// An empty array is all zero bytes, so zeroed memory is a valid TArray, although its elements
	// still have to be released later.
	EXPECT_TRUE(Prop("Numbers")->HasAnyPropertyFlags(CPF_ZeroConstructor));
	EXPECT_TRUE(Prop("Location")->HasAllPropertyFlags(CPF_ZeroConstructor | CPF_NoDestructor));
	EXPECT_FALSE(Prop("Transform")->HasAnyPropertyFlags(CPF_ZeroConstructor)) << "a zeroed transform has scale 0";
	EXPECT_FALSE(Prop("StringToInt")->HasAnyPropertyFlags(CPF_ZeroConstructor));
	EXPECT_FALSE(Prop("Caption")->HasAnyPropertyFlags(CPF_ZeroConstructor));
}

// The steps share one fixture and each starts from the state the last one left, so their order
// matters. As (first, second) the bits go from (0,1) to (1,1), then (1,0), and back to (1,1) after
// the text import.
TEST_F(FKindTest, BitFieldsTouchOnlyTheirOwnBit)
{
	FBoolProperty* First = Prop<FBoolProperty>("bBitFirst");
	FBoolProperty* Second = Prop<FBoolProperty>("bBitSecond");
	ASSERT_TRUE(First && Second);
	EXPECT_FALSE(First->IsNativeBool());
	EXPECT_TRUE(Prop<FBoolProperty>("bEnabled")->IsNativeBool());
	// With equal offsets, the field mask is the only thing that tells the two properties apart. A
	// write that ignored it would overwrite the neighbour.
	EXPECT_EQ(First->GetOffset_ForInternal(), Second->GetOffset_ForInternal()) << "both bits share a byte";
	EXPECT_NE(First->GetFieldMask(), Second->GetFieldMask());

	EXPECT_FALSE(First->GetPropertyValue_InContainer(Fixture));
	EXPECT_TRUE(Second->GetPropertyValue_InContainer(Fixture)) << "the constructor sets bBitSecond";
	First->SetPropertyValue_InContainer(Fixture, true);
	EXPECT_TRUE(Fixture->bBitFirst);
	EXPECT_TRUE(Fixture->bBitSecond);
	Second->SetPropertyValue_InContainer(Fixture, false);
	EXPECT_TRUE(Fixture->bBitFirst);
	EXPECT_FALSE(Fixture->bBitSecond);
	// Text import has to respect the mask just as the typed setter does.
	ASSERT_TRUE(Import(Second, Fixture, "True"));
	EXPECT_TRUE(Fixture->bBitFirst && Fixture->bBitSecond);
	Prop<FBoolProperty>("bWideBit")->SetPropertyValue_InContainer(Fixture, true);
	EXPECT_TRUE(Fixture->bWideBit);
	EXPECT_TRUE(Fixture->bBitFirst && Fixture->bBitSecond);
}

// One property stands for the whole C array. ArrayDim is its slot count, and calls that take an
// index work on a single slot.
TEST_F(FKindTest, FixedSizeArraysHaveOneElementPerSlot)
{
	FIntProperty* Ints = Prop<FIntProperty>("FixedInts");
	ASSERT_NE(Ints, nullptr);
	EXPECT_EQ(Ints->ArrayDim, 3);
	// The size covers all slots: 3 int32 values of 4 bytes each make 12.
	EXPECT_EQ(Ints->GetSize(), 12);
	EXPECT_EQ(Ints->GetPropertyValue_InContainer(Fixture, 2), 3);
	UTessaronReflectionFixture* Other = NewFixture();
	Other->FixedInts[1] = 20;
	EXPECT_FALSE(Ints->Identical_InContainer(Fixture, Other, 1));
	// The destination comes first and the source second, so the 20 set on Other arrives in
	// Fixture.
	Ints->CopyCompleteValue_InContainer(Fixture, Other);
	EXPECT_EQ(Fixture->FixedInts[1], 20) << "CopyCompleteValue copies every slot";
	// Export reads slot 0, which still holds 1 after the copy because only slot 1 of Other was
	// changed.
	EXPECT_EQ(Export(Ints, Fixture), "1") << "text forms are of one element";
}

TEST_F(FKindTest, FieldIterationCanLeaveOutDeprecatedProperties)
{
	int32 All = 0;
	int32 WithoutDeprecated = 0;
	bool bSawBase = false;
	for (TFieldIterator<FProperty> It(UTessaronReflectionFixture::StaticClass()); It; ++It)
	{
		++All;
		// BaseValue is declared in the parent class, so seeing it proves that the iterator
		// includes inherited properties by default. The |= keeps the result once it has been
		// found.
		bSawBase |= It->GetFName() == FName(TEXT("BaseValue"));
	}
	// The deprecated option comes after the super option, so IncludeSuper has to be spelled out to
	// reach it. Both passes then cover the same classes and their counts can be subtracted.
	for (TFieldIterator<FProperty> It(UTessaronReflectionFixture::StaticClass(), EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::ExcludeDeprecated); It;
		 ++It)
	{
		EXPECT_FALSE(It->HasAnyPropertyFlags(CPF_Deprecated)) << U8(It->GetName());
		++WithoutDeprecated;
	}
	EXPECT_TRUE(bSawBase);
	EXPECT_EQ(All - WithoutDeprecated, 2) << "DeprecatedValue_DEPRECATED and BaseDeprecated_DEPRECATED";
	EXPECT_NE(UTessaronReflectionFixture::StaticClass()->FindPropertyByName(TEXT("intvalue")), nullptr) << "names compare without case";
	// The owner is the struct that declares the property, not the class it was looked up on:
	// IntValue belongs to the fixture and the inherited BaseValue to its parent.
	EXPECT_EQ(Prop("IntValue")->GetOwnerStruct(), UTessaronReflectionFixture::StaticClass());
	EXPECT_EQ(Prop("BaseValue")->GetOwnerStruct(), UTessaronReflectionFixtureBase::StaticClass());
}
