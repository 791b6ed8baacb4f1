// Enums: the generated _MAX entry, lookups by name with their flags, and user-defined enums.
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include "Engine/UserDefinedEnum.h"
#include "Kismet2/EnumEditorUtils.h"
#include "UObject/Package.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
}

// The index of the _MAX entry follows from the count, which includes it: three declared entries
// and _MAX make 4, so _MAX sits at index 3. Its value comes from the values, not the count: the
// largest is Run at 5, so _MAX is 6 even though 2, 3 and 4 are unused.
TEST(ReflectionEnums, TheGeneratedMaxEntryFollowsTheCommonPrefix)
{
	const UEnum* Mode = StaticEnum<ETessaronFixtureMode>();
	// Ends the test when the count is off, because the checks at index 3 below rely on that entry
	// being there.
	ASSERT_EQ(Mode->NumEnums(), 4);
	EXPECT_EQ(U8(Mode->GetNameByIndex(3).ToString()), "ETessaronFixtureMode::ETessaronFixtureMode_MAX");
	EXPECT_EQ(Mode->GetValueByIndex(3), 6) << "one past the largest value";
	EXPECT_TRUE(Mode->ContainsExistingMax());
	EXPECT_EQ(Mode->GetCppForm(), UEnum::ECppForm::EnumClass);

	const UEnum* Legacy = StaticEnum<ETessaronFixtureLegacy>();
	EXPECT_EQ(U8(Legacy->GenerateEnumPrefix()), "TFL");
	// The last entry is reached through the count, so this holds however many entries the enum
	// declares. The prefix "TFL" joined to "_MAX" gives the name.
	EXPECT_EQ(U8(Legacy->GetNameStringByIndex(Legacy->NumEnums() - 1)), "TFL_MAX");
	EXPECT_TRUE(Legacy->ContainsExistingMax());
	EXPECT_EQ(Legacy->GetCppForm(), UEnum::ECppForm::Regular);
}

TEST(ReflectionEnums, LookupsByNameHonourTheirFlags)
{
	const UEnum* Mode = StaticEnum<ETessaronFixtureMode>();
	struct FCase
	{
		const char* Name;
		EGetByNameFlags Flags;
		// INDEX_NONE (-1) is the expected result when the lookup finds no entry, so a refused name
		// and a found one are checked by the same comparison.
		int64 Value;
	};
	// The two "run" rows differ only in their flag: case is ignored by default and gives 5, while
	// CaseSensitive turns the same text into a miss. A name qualified with its enum is accepted as
	// well as the short one.
	for (const FCase& Case : std::vector<FCase>{
			 {"Run", EGetByNameFlags::None, 5},
			 {"run", EGetByNameFlags::None, 5},
			 {"run", EGetByNameFlags::CaseSensitive, INDEX_NONE},
			 {"ETessaronFixtureMode::Walk", EGetByNameFlags::None, 1},
			 {"Standing Still", EGetByNameFlags::CheckAuthoredName, INDEX_NONE},
			 {"Sprint", EGetByNameFlags::None, INDEX_NONE},
		 })
	{
		EXPECT_EQ(Mode->GetValueByNameString(StandIn::FromUtf8(Case.Name), Case.Flags), Case.Value) << Case.Name;
	}
	EXPECT_EQ(U8(Mode->GetDisplayNameTextByValue(0).ToString()), "Standing Still");
	EXPECT_EQ(U8(Mode->GetAuthoredNameStringByIndex(0)), "Idle") << "a native enum's authored name is its name";
}

TEST(ReflectionEnums, UserDefinedEnumsAreFoundByTheirDisplayNames)
{
	// This enum holds three entries and _MAX: Small Potion at 0, Large Potion at 1, Elixir at 2.
	// The internal names stay NewEnumerator0 and so on, whatever the display names are.
	UUserDefinedEnum* Potion = TessaronFixture::PotionEnum();
	EXPECT_EQ(U8(Potion->GetPathName()), "/Game/Fixture/Enums/E_Potion.E_Potion");
	ASSERT_EQ(Potion->NumEnums(), 4);
	EXPECT_EQ(U8(Potion->GetNameByIndex(1).ToString()), "E_Potion::NewEnumerator1");
	EXPECT_EQ(U8(Potion->GetNameStringByIndex(1)), "NewEnumerator1");
	EXPECT_EQ(U8(Potion->GetDisplayNameTextByIndex(1).ToString()), "Large Potion");
	EXPECT_EQ(U8(Potion->GetAuthoredNameStringByIndex(2)), "Elixir");
	EXPECT_TRUE(Potion->ContainsExistingMax());
	// The _MAX name comes from the entries' common prefix up to its last '_' ("E_Potion::NewEnumerator" -> "E").
	EXPECT_EQ(U8(Potion->GetNameStringByIndex(3)), "E_MAX");

	EXPECT_EQ(Potion->GetValueByNameString(TEXT("large potion"), EGetByNameFlags::CheckAuthoredName), 1);
	EXPECT_EQ(Potion->GetValueByNameString(TEXT("Large Potion")), INDEX_NONE) << "display names count only when asked for";
	EXPECT_EQ(Potion->GetValueByNameString(TEXT("NewEnumerator2")), 2);

	// "Elixir" already belongs to entry 2, so entry 0 cannot take it. The last check of the test
	// reads entry 0 again to prove that a refused rename leaves the old name in place.
	EXPECT_FALSE(FEnumEditorUtils::SetEnumeratorDisplayName(Potion, 0, FText::FromString(TEXT("Elixir")))) << "display names stay unique";
	EXPECT_FALSE(FEnumEditorUtils::SetEnumeratorDisplayName(Potion, 3, FText::FromString(TEXT("Max")))) << "the _MAX entry has none";
	EXPECT_EQ(U8(Potion->GetDisplayNameTextByIndex(0).ToString()), "Small Potion");
}

TEST(ReflectionEnums, EnumPropertiesOfUserDefinedEnumsImportDisplayNames)
{
	UUserDefinedEnum* Enum = static_cast<UUserDefinedEnum*>(
		FEnumEditorUtils::CreateUserDefinedEnum(CreatePackage(TEXT("/Game/Fixture/Enums/E_Weather")), TEXT("E_Weather"), RF_Public));
	// Two entries are needed so that the renamed one has the value 1, which the zero that Value
	// starts with cannot be mistaken for.
	FEnumEditorUtils::AddNewEnumeratorForUserDefinedEnum(Enum);
	FEnumEditorUtils::AddNewEnumeratorForUserDefinedEnum(Enum);
	ASSERT_TRUE(FEnumEditorUtils::SetEnumeratorDisplayName(Enum, 1, FText::FromString(TEXT("Rain"))));
	// The property is built by hand with no owner and offset 0, so the calls below are given the
	// address of Value itself rather than that of a containing object.
	FByteProperty Property(FFieldVariant(), TEXT("Weather"), CPF_None, 0, Enum);
	uint8 Value = 0;
	ASSERT_NE(Property.ImportText_Direct(TEXT("Rain"), &Value, nullptr, PPF_None), nullptr);
	EXPECT_EQ(Value, 1);
	FString Text;
	Property.ExportTextItem_Direct(Text, &Value, &Value, nullptr, PPF_None);
	EXPECT_EQ(U8(Text), "NewEnumerator1") << "exported by name, not display name";
	EXPECT_EQ(U8(Property.GetCPPType()), "E_Weather");
}
