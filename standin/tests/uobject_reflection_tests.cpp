// Classes, structs, enums, properties and functions registered without a header tool.
#include "os_test_helpers.h"
#include "StandIn/Objects.h"
#include "StandIn/StringInterop.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"
#include "uobject_test_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using OsTest::F;
using OsTest::U8;

// Declared by the header tool's generated header in the engine; defined by the registration block.
UClass* Z_Construct_UClass_UStandInTestSettings();

namespace
{
	UStandInTestSettings* NewSettings()
	{
		return NewObject<UStandInTestSettings>(GetTransientPackage());
	}

	std::string Export(const FProperty* Property, const UObject* Object)
	{
		FString Text;
		Property->ExportTextItem_InContainer(Text, Object, Object, nullptr, PPF_None);
		return U8(Text);
	}
}

TEST(UObjectReflection, ClassesAreFoundByPathAndShortName)
{
	UClass* Class = UStandInTestSettings::StaticClass();
	ASSERT_NE(Class, nullptr);
	EXPECT_EQ(U8(Class->GetName()), "StandInTestSettings");
	EXPECT_EQ(U8(Class->GetPathName()), "/Script/StandInTests.StandInTestSettings");
	EXPECT_EQ(StaticFindObject(UClass::StaticClass(), nullptr, TEXT("/Script/StandInTests.StandInTestSettings")), Class);
	EXPECT_EQ(FindObject<UClass>(nullptr, TEXT("/script/standintests.standintestsettings")), Class) << "paths compare without case";
	EXPECT_EQ(FindFirstObject<UClass>(TEXT("StandInTestSettings")), Class);
	EXPECT_EQ(StaticFindObject(UEnum::StaticClass(), nullptr, TEXT("/Script/StandInTests.StandInTestSettings")), nullptr)
		<< "a class is not an enum";
	EXPECT_EQ(FindObject<UClass>(nullptr, TEXT("/Script/StandInTests.NoSuchClass")), nullptr);
	EXPECT_EQ(Z_Construct_UClass_UStandInTestSettings(), Class);

	EXPECT_TRUE(Class->IsChildOf(UObject::StaticClass()));
	EXPECT_FALSE(UObject::StaticClass()->IsChildOf(Class));
	EXPECT_EQ(UStandInTestChildSettings::StaticClass()->GetSuperClass(), Class);
	EXPECT_EQ(Class->GetClass(), UClass::StaticClass()) << "a class object's own class is UClass";
	EXPECT_TRUE(Class->IsA<UStruct>());
	EXPECT_EQ(Class->GetPackage(), FindPackage(nullptr, TEXT("/Script/StandInTests")));
	EXPECT_EQ(U8(Class->GetDisplayNameText().ToString()), "Stand-in Test Settings");
}

TEST(UObjectReflection, ConfigFlagsAndBranchAreInherited)
{
	const UClass* Parent = UStandInTestSettings::StaticClass();
	const UClass* Child = UStandInTestChildSettings::StaticClass();
	EXPECT_TRUE(Parent->HasAllClassFlags((EClassFlags)(CLASS_Config | CLASS_DefaultConfig)));
	EXPECT_TRUE(Child->HasAllClassFlags((EClassFlags)(CLASS_Config | CLASS_DefaultConfig)));
	EXPECT_EQ(U8(Child->GetConfigName()), "StandInTest");
	EXPECT_FALSE(UObject::StaticClass()->HasAnyClassFlags(CLASS_Config));
}

TEST(UObjectReflection, ClassDefaultObjectIsMadeOnceWithItsFlags)
{
	UClass* Class = UStandInTestChildSettings::StaticClass();
	UObject* Default = Class->GetDefaultObject();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Class->GetDefaultObject(), Default);
	EXPECT_EQ(GetDefault<UStandInTestChildSettings>(), Default);
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));
	EXPECT_EQ(Default->GetClass(), Class);
	EXPECT_EQ(U8(Default->GetName()), "Default__StandInTestChildSettings");
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Script/StandInTests.Default__StandInTestChildSettings")), Default);
	EXPECT_EQ(static_cast<UStandInTestSettings*>(Default)->PostInitCalls, 1);
	// The super class's default object exists first, as the engine builds them.
	EXPECT_NE(UStandInTestSettings::StaticClass()->GetDefaultObject(false), nullptr);
}

TEST(UObjectReflection, ObjectsMadeWithoutNewObjectStillKnowTheirClass)
{
	UStandInTestSettings Local;
	EXPECT_EQ(Local.GetClass(), UStandInTestSettings::StaticClass());
	EXPECT_TRUE(Local.IsA<UObject>());
	EXPECT_EQ(Cast<UStandInTestChildSettings>(&Local), nullptr);
	EXPECT_EQ(Cast<UStandInTestSettings>(static_cast<UObject*>(&Local)), &Local);
}

TEST(UObjectReflection, NewObjectsStartFromTheDefaultObjectAndGetUniqueNames)
{
	UStandInTestSettings* Default = GetMutableDefault<UStandInTestSettings>();
	const int32 SavedCount = Default->Count;
	Default->Count = 9;
	UStandInTestSettings* First = NewSettings();
	UStandInTestSettings* Second = NewSettings();
	Default->Count = SavedCount;

	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->Count, 9) << "reflected values come from the class default object";
	EXPECT_EQ(First->CountSeenByPostInit, 9) << "PostInitProperties runs after the values are in place";
	EXPECT_NE(First->GetFName(), Second->GetFName());
	EXPECT_EQ(First->GetOuter(), GetTransientPackage());
	EXPECT_EQ(FindObject<UStandInTestSettings>(GetTransientPackage(), *First->GetName()), First);

	UStandInTestSettings* Named = NewObject<UStandInTestSettings>(GetTransientPackage(), FName(TEXT("NamedSettings")));
	EXPECT_EQ(U8(Named->GetPathName()), "/Engine/Transient.NamedSettings");
	StandIn::DestroyObject(Named);
	EXPECT_EQ(FindObject<UStandInTestSettings>(GetTransientPackage(), TEXT("NamedSettings")), nullptr) << "destroyed objects are no longer found";
	StandIn::DestroyObject(First);
	StandIn::DestroyObject(Second);
}

TEST(UObjectReflection, PropertyKindsFollowTheMemberTypes)
{
	struct FCase
	{
		const char* Name;
		FFieldClass* Kind;
		const char* CppType;
		EPropertyFlags Flags;
	};
	const std::vector<FCase> Cases = {
		{"bFlag", FBoolProperty::StaticClass(), "bool", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Count", FIntProperty::StaticClass(), "int32", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Ratio", FFloatProperty::StaticClass(), "float", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Precise", FDoubleProperty::StaticClass(), "double", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Byte", FByteProperty::StaticClass(), "uint8", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Big", FInt64Property::StaticClass(), "int64", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Colour", FEnumProperty::StaticClass(), "EStandInTestColour", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Name", FStrProperty::StaticClass(), "FString", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Tag", FNameProperty::StaticClass(), "FName", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Caption", FTextProperty::StaticClass(), "FText", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Dir", FStructProperty::StaticClass(), "FDirectoryPath", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Paths", FArrayProperty::StaticClass(), "TArray", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Scores", FMapProperty::StaticClass(), "TMap", (EPropertyFlags)(CPF_Config | CPF_Edit)},
		{"Secret", FStrProperty::StaticClass(), "FString", (EPropertyFlags)(CPF_Edit | CPF_Transient)},
		{"NotConfig", FIntProperty::StaticClass(), "int32", CPF_None},
	};
	const UClass* Class = UStandInTestSettings::StaticClass();
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FProperty* Property = FindFProperty<FProperty>(Class, F(Case.Name).operator*());
		ASSERT_NE(Property, nullptr);
		EXPECT_EQ(Property->GetClass(), Case.Kind);
		EXPECT_EQ(U8(Property->GetCPPType()), Case.CppType);
		// The kinds add what their C++ type implies (zero-constructible, plain old data ...).
		constexpr uint64 TypeFlags = CPF_ZeroConstructor | CPF_IsPlainOldData | CPF_NoDestructor | CPF_HasGetValueTypeHash;
		EXPECT_EQ(Property->GetPropertyFlags() & ~TypeFlags, Case.Flags);
		EXPECT_EQ(Property->GetOwnerClass(), Class);
	}
	EXPECT_TRUE(FindFProperty<FNumericProperty>(Class, TEXT("Ratio")) != nullptr) << "casts reach the abstract kinds";
	EXPECT_EQ(FindFProperty<FBoolProperty>(Class, TEXT("Count")), nullptr) << "a kind mismatch gives null";
	EXPECT_EQ(FindFProperty<FProperty>(Class, TEXT("Missing")), nullptr);

	const FArrayProperty* Points = FindFProperty<FArrayProperty>(Class, TEXT("Points"));
	ASSERT_NE(Points, nullptr);
	const FStructProperty* Inner = CastField<FStructProperty>(Points->Inner);
	ASSERT_NE(Inner, nullptr);
	EXPECT_EQ(Inner->Struct, FStandInTestPoint::StaticStruct());
	const FMapProperty* Scores = FindFProperty<FMapProperty>(Class, TEXT("Scores"));
	ASSERT_NE(Scores, nullptr);
	EXPECT_TRUE(Scores->KeyProp->IsA<FStrProperty>());
	EXPECT_TRUE(Scores->ValueProp->IsA<FIntProperty>());
}

TEST(UObjectReflection, MetadataAndDisplayNames)
{
	const UClass* Class = UStandInTestSettings::StaticClass();
	const FProperty* Count = FindFProperty<FProperty>(Class, TEXT("Count"));
	EXPECT_EQ(U8(Count->GetMetaData(TEXT("Category"))), "General");
	EXPECT_EQ(Count->GetIntMetaData(TEXT("ClampMax")), 10);
	EXPECT_TRUE(Count->HasMetaData(TEXT("clampmin"))) << "metadata keys ignore case";
	EXPECT_FALSE(Count->HasMetaData(TEXT("UIMin")));
	EXPECT_EQ(U8(Count->GetMetaData(TEXT("UIMin"))), "");
	EXPECT_TRUE(FindFProperty<FProperty>(Class, TEXT("Secret"))->GetBoolMetaData(TEXT("PasswordField")));

	struct FNameCase
	{
		const char* Property;
		const char* Display;
	};
	for (const FNameCase& Case : std::vector<FNameCase>{{"bFlag", "Flag"}, {"Count", "Count"}, {"NotConfig", "Not Config"}})
	{
		EXPECT_EQ(U8(FindFProperty<FProperty>(Class, *F(Case.Property))->GetDisplayNameText().ToString()), Case.Display) << Case.Property;
	}
	EXPECT_EQ(U8(StandIn::Reflection::NameToDisplayString(TEXT("MaxGpuOwnedMB"), false)), "Max Gpu Owned MB");
	EXPECT_EQ(U8(StandIn::Reflection::NameToDisplayString(TEXT("bEnableUI"), true)), "Enable UI");
}

TEST(UObjectReflection, FieldIterationListsOwnPropertiesBeforeTheSupers)
{
	TArray<FString> Names;
	for (TFieldIterator<FProperty> It(UStandInTestChildSettings::StaticClass()); It; ++It)
	{
		Names.Add(It->GetName());
	}
	ASSERT_GE(Names.Num(), 2);
	EXPECT_EQ(U8(Names[0]), "ChildOnly");
	EXPECT_EQ(U8(Names[1]), "bFlag");
	TArray<FString> OwnOnly;
	for (FProperty* Property : TFieldRange<FProperty>(UStandInTestChildSettings::StaticClass(), EFieldIteratorFlags::ExcludeSuper))
	{
		OwnOnly.Add(Property->GetName());
	}
	EXPECT_EQ(OwnOnly.Num(), 1);
	EXPECT_NE(FindFProperty<FProperty>(UStandInTestChildSettings::StaticClass(), TEXT("Paths")), nullptr) << "found in the super class";
}

TEST(UObjectReflection, EnumsKeepNamesValuesAndDisplayNames)
{
	const UEnum* Enum = StaticEnum<EStandInTestColour>();
	ASSERT_NE(Enum, nullptr);
	EXPECT_EQ(U8(Enum->GetPathName()), "/Script/StandInTests.EStandInTestColour");
	EXPECT_EQ(Enum->NumEnums(), 4) << "three entries and the _MAX entry";
	EXPECT_EQ(U8(Enum->GetNameByIndex(2).ToString()), "EStandInTestColour::Blue");
	EXPECT_EQ(U8(Enum->GetNameStringByIndex(3)), "EStandInTestColour_MAX");
	EXPECT_EQ(Enum->GetValueByIndex(3), 5);
	EXPECT_EQ(U8(Enum->GetNameStringByValue(4)), "Blue");
	EXPECT_EQ(Enum->GetValueByNameString(TEXT("green")), 1);
	EXPECT_EQ(Enum->GetValueByNameString(TEXT("EStandInTestColour::Blue")), 4);
	EXPECT_EQ(Enum->GetValueByNameString(TEXT("Purple")), INDEX_NONE);
	EXPECT_FALSE(Enum->IsValidEnumValue(2));
	EXPECT_EQ(U8(Enum->GetDisplayNameTextByValue(0).ToString()), "Bright Red");
	EXPECT_EQ(U8(Enum->GetDisplayNameTextByValue(1).ToString()), "Green");
	EXPECT_EQ(U8(UEnum::GetValueAsString(EStandInTestColour::Blue)), "EStandInTestColour::Blue");
}

TEST(UObjectReflection, TextImportAndExportOfEachKind)
{
	struct FCase
	{
		const char* Property;
		const char* Input;
		bool bAccepted;
		// What the property exports afterwards (its old value when refused).
		const char* Exported;
	};
	const std::vector<FCase> Cases = {
		{"bFlag", "False", true, "False"},
		{"bFlag", "yes", true, "True"},
		{"bFlag", "maybe", false, "True"},
		{"Count", "42", true, "42"},
		{"Count", "-7", true, "-7"},
		{"Count", "0x10", true, "16"},
		{"Count", "99999999999", true, "2147483647"},
		{"Count", "abc", false, "3"},
		{"Byte", "300", true, "255"},
		{"Byte", "-1", true, "0"},
		{"Ratio", "1.5", true, "1.500000"},
		{"Ratio", "2.5f", true, "2.500000"},
		{"Ratio", "fast", false, "0.500000"},
		{"Big", "-9000000000", true, "-9000000000"},
		{"Colour", "Blue", true, "Blue"},
		{"Colour", "EStandInTestColour::Red", true, "Red"},
		{"Colour", "4", true, "Blue"},
		{"Colour", "7", true, "7"},
		{"Colour", "Purple", false, "Green"},
		{"Name", "  spaced text  ", true, "  spaced text  "},
		{"Tag", "SomeTag", true, "SomeTag"},
		{"Caption", "NSLOCTEXT(\"Ns\", \"Key\", \"Shown\")", true, "NSLOCTEXT(\"Ns\", \"Key\", \"Shown\")"},
		{"Caption", "INVTEXT(\"Fixed\")", true, "INVTEXT(\"Fixed\")"},
		{"Dir", "(Path=\"C:/My Dir\")", true, "(Path=\"C:/My Dir\")"},
		// Inside a struct a string is quoted: the import stops at an unquoted one and says so.
		{"Dir", "(Path=/plain/path)", false, "(Path=\"\")"},
		{"Dir", "(Path=\"x\",Renamed=1)", true, "(Path=\"x\")"},
		{"Dir", "(Path=\"x\"", false, "(Path=\"\")"},
		{"Dir", "Path=x", false, "(Path=\"\")"},
		{"Paths", "(\"a\",\"b, c\")", true, "(\"a\",\"b, c\")"},
		{"Paths", "()", true, "()"},
		{"Paths", "(\"a\"", false, "(\"/Default\")"},
		{"Points", "((X=1,Label=\"p\"),(X=2))", true, "((X=1,Label=\"p\"),(X=2,Label=\"\"))"},
		{"Scores", "((\"k\",1),(\"j\",2))", true, "((\"k\",1),(\"j\",2))"},
		{"Scores", "((\"k\",x))", false, "()"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Property) + " <- " + Case.Input);
		UStandInTestSettings* Object = NewSettings();
		const FProperty* Property = FindFProperty<FProperty>(Object->GetClass(), *F(Case.Property));
		ASSERT_NE(Property, nullptr);
		const TCHAR* End = Property->ImportText_InContainer(*F(Case.Input), Object, Object, PPF_None);
		EXPECT_EQ(End != nullptr, Case.bAccepted);
		EXPECT_EQ(Export(Property, Object), Case.Exported);
		StandIn::DestroyObject(Object);
	}
}

TEST(UObjectReflection, DelimitedStringsAreQuotedAndEscaped)
{
	UStandInTestSettings* Object = NewSettings();
	Object->Name = TEXT("say \"hi\"\\now");
	const FProperty* Property = FindFProperty<FProperty>(Object->GetClass(), TEXT("Name"));
	FString Text;
	Property->ExportTextItem_InContainer(Text, Object, nullptr, nullptr, PPF_Delimited);
	EXPECT_EQ(U8(Text), "\"say \\\"hi\\\"\\\\now\"");
	Object->Name.Reset();
	ASSERT_NE(Property->ImportText_InContainer(*Text, Object, Object, PPF_Delimited), nullptr);
	EXPECT_EQ(U8(Object->Name), "say \"hi\"\\now");
	StandIn::DestroyObject(Object);
}

TEST(UObjectReflection, IdenticalAndCopyWorkThroughProperties)
{
	UStandInTestSettings* A = NewSettings();
	UStandInTestSettings* B = NewSettings();
	const FProperty* Points = FindFProperty<FProperty>(A->GetClass(), TEXT("Points"));
	A->Points.Add({3, TEXT("three")});
	EXPECT_FALSE(Points->Identical_InContainer(A, B));
	Points->CopyCompleteValue_InContainer(B, A);
	EXPECT_TRUE(Points->Identical_InContainer(A, B));
	B->Points[0].Label = TEXT("THREE");
	EXPECT_FALSE(Points->Identical_InContainer(A, B)) << "struct members compare case-sensitively here";
	StandIn::DestroyObject(A);
	StandIn::DestroyObject(B);
}

TEST(UObjectReflection, FunctionsAreFoundByNameAndCalledWithAParameterBlock)
{
	UStandInTestSettings* Object = NewSettings();
	// The way engine code calls a reflected function on a class it found by name.
	UClass* Class = FindObject<UClass>(nullptr, TEXT("/Script/StandInTests.StandInTestSettings"));
	ASSERT_NE(Class, nullptr);

	UFunction* Add = Class->FindFunctionByName(TEXT("Add"));
	ASSERT_NE(Add, nullptr);
	EXPECT_EQ(Add->NumParms, 3);
	EXPECT_EQ(Add->ParmsSize, 12);
	FProperty* Return = Add->GetReturnProperty();
	ASSERT_NE(Return, nullptr);
	EXPECT_TRUE(Return->IsA<FIntProperty>());
	EXPECT_EQ(U8(Return->GetName()), "ReturnValue");
	struct
	{
		int32 A;
		int32 B;
		int32 ReturnValue;
	} AddParms{40, 2, 0};
	Object->ProcessEvent(Add, &AddParms);
	EXPECT_EQ(AddParms.ReturnValue, 42);
	TArray<FString> ParamNames;
	for (TFieldIterator<FProperty> It(Add); It; ++It)
	{
		ParamNames.Add(It->GetName());
	}
	EXPECT_EQ(U8(FString::Join(ParamNames, TEXT(","))), "A,B,ReturnValue");

	UFunction* Touch = Object->FindFunction(TEXT("Touch"));
	ASSERT_NE(Touch, nullptr);
	EXPECT_EQ(Touch->GetReturnProperty(), nullptr);
	Object->ProcessEvent(Touch, nullptr);
	EXPECT_EQ(Object->Touches, 1);

	UFunction* Describe = Object->FindFunction(TEXT("Describe"));
	ASSERT_NE(Describe, nullptr);
	EXPECT_TRUE(Describe->HasAnyFunctionFlags(FUNC_Const));
	struct
	{
		FString Prefix;
		int32 Times;
		FString ReturnValue;
	} DescribeParms{TEXT("p"), 2, FString()};
	Object->ProcessEvent(Describe, &DescribeParms);
	EXPECT_EQ(U8(DescribeParms.ReturnValue), "p:2:3");

	UFunction* Fill = Object->FindFunction(TEXT("Fill"));
	ASSERT_NE(Fill, nullptr);
	EXPECT_TRUE(Fill->HasAnyFunctionFlags(FUNC_HasOutParms));
	TArray<FString> Filled;
	Object->ProcessEvent(Fill, &Filled);
	EXPECT_EQ(Filled.Num(), 2);

	UFunction* Options = Object->FindFunction(TEXT("Options"));
	ASSERT_NE(Options, nullptr);
	EXPECT_TRUE(Options->HasAnyFunctionFlags(FUNC_Static));
	TArray<FString> OptionsResult;
	Object->ProcessEvent(Options, &OptionsResult);
	EXPECT_EQ(U8(FString::Join(OptionsResult, TEXT("|"))), "One|Two");

	// A block-less call of a function with parameters gets default ones instead of reading garbage.
	Object->ProcessEvent(Add, nullptr);

	EXPECT_EQ(Object->FindFunction(TEXT("NoSuchFunction")), nullptr);
	EXPECT_EQ(UStandInTestChildSettings::StaticClass()->FindFunctionByName(TEXT("Add")), Add) << "functions are inherited";
	EXPECT_EQ(UStandInTestChildSettings::StaticClass()->FindFunctionByName(TEXT("Add"), EIncludeSuperFlag::ExcludeSuper), nullptr);
	StandIn::DestroyObject(Object);
}

TEST(UObjectReflection, EditChangeEventsNameTheProperty)
{
	FProperty* Count = FindFProperty<FProperty>(UStandInTestSettings::StaticClass(), TEXT("Count"));
	FPropertyChangedEvent Event(Count, EPropertyChangeType::ValueSet);
	EXPECT_EQ(U8(Event.GetPropertyName().ToString()), "Count");
	EXPECT_EQ(Event.MemberProperty, Count);
	FPropertyChangedEvent Empty(nullptr);
	EXPECT_TRUE(Empty.GetPropertyName().IsNone());
}

TEST(UObjectReflection, RecreatingADefaultObjectKeepsTheOldOneReadable)
{
	UClass* Class = UStandInTestChildSettings::StaticClass();
	UStandInTestChildSettings* Old = Class->GetDefaultObject<UStandInTestChildSettings>();
	Old->ChildOnly = 77;
	UObject* Fresh = StandIn::RecreateClassDefaultObject(Class);
	ASSERT_NE(Fresh, nullptr);
	EXPECT_EQ(Class->GetDefaultObject(), Fresh);
	EXPECT_EQ(static_cast<UStandInTestChildSettings*>(Fresh)->ChildOnly, 1);
	EXPECT_EQ(Old->ChildOnly, 77) << "the old default object stays valid for holders of its pointer";
}
