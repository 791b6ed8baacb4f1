// User-defined structs made at run time: internal and friendly names, field descriptions, defaults and text.
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include "Engine/UserDefinedEnum.h"
#include "Engine/UserDefinedStruct.h"
#include "Kismet2/StructureEditorUtils.h"
#include "StandIn/UserDefinedStructBuilder.h"
#include "UObject/Package.h"
#include "UserDefinedStructure/UserDefinedStructEditorData.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	// A value of a struct in raw memory, initialised and destroyed through the struct.
	class FStructValue
	{
	public:
		explicit FStructValue(const UScriptStruct* InStruct)
			: Struct(InStruct)
			, Memory(FMemory::Malloc(InStruct->GetStructureSize(), InStruct->GetMinAlignment()))
		{
			Struct->InitializeStruct(Memory);
		}
		~FStructValue()
		{
			Struct->DestroyStruct(Memory);
			FMemory::Free(Memory);
		}
		void* Get() const { return Memory; }

	private:
		const UScriptStruct* Struct;
		void* Memory;
	};

	FProperty* FieldNamed(const UUserDefinedStruct* Struct, const TCHAR* FriendlyName)
	{
		return FStructureEditorUtils::GetPropertyByFriendlyName(Struct, FriendlyName);
	}
}

TEST(UserDefinedStructs, PropertiesCarryAGuidSuffixAndAFriendlyName)
{
	const UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	ASSERT_NE(Item, nullptr);
	EXPECT_EQ(U8(Item->GetPathName()), "/Game/Fixture/Structs/S_Item.S_Item");
	EXPECT_TRUE(Item->IsA<UScriptStruct>());
	TArray<FString> Internal;
	TArray<FString> Authored;
	for (TFieldIterator<FProperty> It(Item); It; ++It)
	{
		Internal.Add(It->GetName());
		Authored.Add(It->GetAuthoredName());
		EXPECT_EQ(U8(Item->GetAuthoredNameForField(*It)), U8(It->GetAuthoredName()));
	}
	ASSERT_EQ(Internal.Num(), 6);
	EXPECT_EQ(U8(FString::Join(Authored, TEXT(","))), "Health,Label,Ratio,Potion,LinkedPotion,Offset");
	EXPECT_TRUE(Internal[0].StartsWith(TEXT("Health_2_")));
	EXPECT_EQ(Internal[0].Len(), 9 + 32);

	const FGuid Guid = FStructureEditorUtils::GetGuidFromPropertyName(FName(*Internal[0]));
	EXPECT_TRUE(Guid.IsValid());
	const FStructVariableDescription* Description = FStructureEditorUtils::GetVarDescByGuid(Item, Guid);
	ASSERT_NE(Description, nullptr);
	EXPECT_EQ(U8(Description->FriendlyName), "Health");
	EXPECT_EQ(Description->VarName, FName(*Internal[0]));
	EXPECT_EQ(FStructureEditorUtils::GetPropertyByGuid(Item, Guid), Item->FindPropertyByName(FName(*Internal[0])));

	struct FNameCase
	{
		const char* Name;
		bool bHasGuid;
	};
	for (const FNameCase& Case : std::vector<FNameCase>{
			 {"Health", false},
			 {"Health_2_0123456789ABCDEF0123456789ABCDEF", true},
			 {"H_0123456789ABCDEF0123456789ABCDEF", false},
			 {"Health_2_0123456789ABCDEF0123456789ABCDEG", false},
		 })
	{
		EXPECT_EQ(FStructureEditorUtils::GetGuidFromPropertyName(FName(Case.Name)).IsValid(), Case.bHasGuid) << Case.Name;
	}
}

TEST(UserDefinedStructs, EnumFieldsMayKeepTheirEnumOnlyInTheDescription)
{
	const UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	const FByteProperty* Unlinked = CastField<FByteProperty>(FieldNamed(Item, TEXT("Potion")));
	const FByteProperty* Linked = CastField<FByteProperty>(FieldNamed(Item, TEXT("LinkedPotion")));
	ASSERT_TRUE(Unlinked && Linked);
	EXPECT_EQ(Unlinked->Enum, nullptr);
	EXPECT_EQ(Linked->Enum, TessaronFixture::PotionEnum());
	EXPECT_EQ(Unlinked->GetOwnerStruct(), Item);
	const FStructVariableDescription* Description =
		FStructureEditorUtils::GetVarDescByGuid(Item, FStructureEditorUtils::GetGuidFromPropertyName(Unlinked->GetFName()));
	ASSERT_NE(Description, nullptr);
	EXPECT_EQ(U8(Description->Category.ToString()), "byte");
	EXPECT_EQ(Description->SubCategoryObject.Get(), TessaronFixture::PotionEnum()) << "the enum is in memory, so the soft reference resolves";
	EXPECT_EQ(U8(Description->SubCategoryObject.ToString()), "/Game/Fixture/Enums/E_Potion.E_Potion");
}

TEST(UserDefinedStructs, ValuesStartFromTheFieldDefaultsAndTakeText)
{
	const UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	const FStructValue Value(Item);
	const FProperty* Health = FieldNamed(Item, TEXT("Health"));
	EXPECT_EQ(*Health->ContainerPtrToValuePtr<int32>(Value.Get()), 100);

	FString Text;
	Item->ExportText(Text, Value.Get(), Value.Get(), nullptr, PPF_None, nullptr);
	const std::string Exported = U8(Text);
	EXPECT_NE(Exported.find("Health_2_"), std::string::npos) << "the text uses the internal names";
	EXPECT_NE(Exported.find("=100,"), std::string::npos);

	FString Import = FString::Printf(TEXT("(%s=7,%s=\"named\")"), *Health->GetName(), *FieldNamed(Item, TEXT("Label"))->GetName());
	ASSERT_NE(Item->ImportText(*Import, Value.Get(), nullptr, PPF_None, nullptr, Item->GetName()), nullptr);
	EXPECT_EQ(*Health->ContainerPtrToValuePtr<int32>(Value.Get()), 7);
	EXPECT_EQ(U8(*FieldNamed(Item, TEXT("Label"))->ContainerPtrToValuePtr<FString>(Value.Get())), "named");

	const FStructValue Other(Item);
	EXPECT_FALSE(Item->CompareScriptStruct(Value.Get(), Other.Get(), PPF_None));
	Item->CopyScriptStruct(Other.Get(), Value.Get());
	EXPECT_TRUE(Item->CompareScriptStruct(Value.Get(), Other.Get(), PPF_None));
}

// A text may name a field by the name its author typed, in any letter case, as the engine's import takes it
// (UStruct::CustomFindProperty, which a struct made in the editor answers from its field descriptions).
TEST(UserDefinedStructs, TextsNameFieldsByTheirAuthoredNames)
{
	const UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	const FProperty* Health = FieldNamed(Item, TEXT("Health"));
	const FProperty* Label = FieldNamed(Item, TEXT("Label"));
	EXPECT_EQ(Item->CustomFindProperty(FName(TEXT("health"))), Health);
	EXPECT_EQ(Item->CustomFindProperty(FName(TEXT("Nope"))), nullptr);
	EXPECT_EQ(Item->CustomFindProperty(NAME_None), nullptr);
	struct FCase
	{
		std::string Text;
		bool bAccepted;
		int32 Health;
		const char* Label;
	};
	const std::vector<FCase> Cases = {
		{"(Health=7,Label=\"named\")", true, 7, "named"},
		{"(health=8)", true, 8, ""},
		{"(" + U8(Health->GetName()) + "=9)", true, 9, ""},
		// An unknown name is skipped with a warning, as before; a value not read whole stops the import.
		{"(Helth=1,Label=\"kept\")", true, 100, "kept"},
		{"(Health=1e3)", false, 100, ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		const FStructValue Value(Item);
		const FString Import = OsTest::F(Case.Text);
		EXPECT_EQ(Item->ImportText(*Import, Value.Get(), nullptr, PPF_None, nullptr, Item->GetName()) != nullptr, Case.bAccepted);
		EXPECT_EQ(*Health->ContainerPtrToValuePtr<int32>(Value.Get()), Case.Health);
		EXPECT_EQ(U8(*Label->ContainerPtrToValuePtr<FString>(Value.Get())), Case.Label);
	}
	// A struct written in code answers no other names.
	EXPECT_EQ(TBaseStructure<FVector>::Get()->CustomFindProperty(FName(TEXT("X"))), nullptr);
}

TEST(UserDefinedStructs, StructFieldsAndInstancedStructsHoldUserDefinedValues)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	UUserDefinedStruct* Bag = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/Fixture/Structs/S_Bag")), TEXT("S_Bag"))
								  .AddField<TArray<FString>>(TEXT("Notes"))
								  .AddStructField(TEXT("Main"), Item)
								  .Finish();
	const FStructValue Value(Bag);
	const FStructProperty* Main = CastField<FStructProperty>(FieldNamed(Bag, TEXT("Main")));
	ASSERT_NE(Main, nullptr);
	EXPECT_EQ(Main->Struct, Item);
	EXPECT_EQ(*FieldNamed(Item, TEXT("Health"))->ContainerPtrToValuePtr<int32>(Main->ContainerPtrToValuePtr<void>(Value.Get())), 100)
		<< "a nested user-defined struct gets its defaults too";
	EXPECT_EQ(Main->GetOffset_ForInternal() % Item->GetMinAlignment(), 0);
	FScriptArrayHelper_InContainer Notes(CastField<FArrayProperty>(FieldNamed(Bag, TEXT("Notes"))), Value.Get());
	Notes.AddValues(2);
	EXPECT_EQ(Notes.Num(), 2);

	FInstancedStruct Instanced(Item);
	ASSERT_TRUE(Instanced.IsValid());
	FString Text;
	Instanced.ExportTextItem(Text, FInstancedStruct(), nullptr, PPF_None, nullptr);
	EXPECT_TRUE(Text.StartsWith(TEXT("/Game/Fixture/Structs/S_Item.S_Item(")));
	FInstancedStruct Copy;
	const TCHAR* Buffer = *Text;
	ASSERT_TRUE(Copy.ImportTextItem(Buffer, PPF_None, nullptr, nullptr));
	EXPECT_EQ(Copy.GetScriptStruct(), Item);
	EXPECT_TRUE(Copy == Instanced);
}
