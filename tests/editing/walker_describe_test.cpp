// Describing struct types: fields, type names, import-text examples, enum entries, clamp bounds and nesting;
// and the lookups the path resolver and the tree writers share.
#include "ReflectionFixtureTest.h"

#include "Engine/UserDefinedEnum.h"
#include "Engine/UserDefinedStruct.h"
#include "TessaronReflectionWalker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using StandIn::FromUtf8;
	using StandIn::ToUtf8;

	// The match is exact and case-sensitive, and the first hit wins. The result points into
	// Parent.Children, so Parent has to stay alive and unchanged while the pointer is used;
	// callers therefore keep the described root in a named local. Null means no field of that
	// name.
	const FSchemaDescriptor* FindChild(const FSchemaDescriptor& Parent, const std::string& Name)
	{
		for (const FSchemaDescriptor& Child : Parent.Children)
		{
			if (ToUtf8(Child.FieldPath) == Name)
			{
				return &Child;
			}
		}
		return nullptr;
	}

	// Flattens the list into one string so that a single comparison covers content, count and
	// order: Idle, Walk, Run becomes "Idle|Walk|Run", and an empty list becomes "".
	std::string Joined(const TArray<FString>& Values)
	{
		std::string Out;
		for (const FString& Value : Values)
		{
			Out += (Out.empty() ? "" : "|") + ToUtf8(Value);
		}
		return Out;
	}

	class WalkerDescribe : public FTessaronReflectionTest
	{
	};
}

TEST_F(WalkerDescribe, FixtureFieldsByKind)
{
	struct FCase
	{
		const char* Field;
		const char* TypeName;
		const char* ImportTextForm;
		const char* EnumValues;
		float RangeMin;
		float RangeMax;
	};
	// Every column is checked for every row, so an empty string or a 0, 0 range is an expectation
	// too: the descriptor must carry no import text, no entries or no bounds for that field.
	const std::vector<FCase> Cases = {
		{"bEnabled", "bool", "", "", 0, 0},
		{"IntValue", "int32", "", "", 0, 100},     // ClampMin 0 wins over UIMin 5
		{"FloatValue", "float", "", "", 0.5f, 10}, // only UI metadata
		{"DoubleValue", "double", "", "", 0, 0},   // ClampMin "abc" reads as 0
		{"Mode", "ETessaronFixtureMode", "Idle", "Idle|Walk|Run", 0, 0},
		// A byte holding an engine enum gets no entries.
		{"LegacyEnum", "TEnumAsByte<ETessaronFixtureLegacy>", "", "", 0, 0},
		{"Name", "FString", "", "", 0, 0},
		{"Location", "FVector", "(Field1=...,Field2=...)", "", 0, 0},
		{"Nested", "FTessaronFixtureNested", "(Field1=...,Field2=...)", "", 0, 0},
		{"Numbers", "TArray", "(Element1,Element2,Element3)", "", 0, 0},
		{"IntSet", "TSet", "(Element1,Element2)", "", 0, 0},
		{"StringToInt", "TMap", "((\"Text\",1))", "", 0, 0},
		{"IntToString", "TMap", "((1,\"Text\"))", "", 0, 0},
		{"StringToVector", "TMap", "((\"Text\",(X=1.0,Y=1.0,Z=1.0)))", "", 0, 0},
		// Map examples are built two levels deep: the inner struct's array member is only "...".
		{"NameToInner", "TMap", "((\"Text\",(Score=1,Label=\"Text\",Weight=1.0,Tags=...)))", "", 0, 0},
		{"MeshRef", "TessaronFixtureMesh*", "/Game/Path/To/Asset.Asset", "", 0, 0},
		{"ObjectRef", "Object*", "/Game/Path/To/Asset.Asset", "", 0, 0},
		{"SoftMesh", "TSoftObjectPtr<TessaronFixtureMesh>", "/Game/Path/To/Asset.Asset", "", 0, 0},
		{"SoftAny", "TSoftObjectPtr<Object>", "/Game/Path/To/Asset.Asset", "", 0, 0},
	};

	// Depth 1 describes the class and its direct fields and stops there, which is why the loop can
	// demand empty Children even for struct, array and map fields.
	const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(UTessaronReflectionFixture::StaticClass(), 1);
	// The root carries the bare reflected name in both places. A struct-typed field differs: its
	// TypeName has the F prefix, as in the "Nested" row.
	EXPECT_EQ(ToUtf8(Root.FieldPath), "TessaronReflectionFixture");
	EXPECT_EQ(ToUtf8(Root.TypeName), "TessaronReflectionFixture");
	for (const FCase& Case : Cases)
	{
		// All rows share the same assertion lines, so the trace is what tells which field failed.
		SCOPED_TRACE(Case.Field);
		const FSchemaDescriptor* Field = FindChild(Root, Case.Field);
		// A missing field ends the whole test here, because the checks below dereference the
		// pointer; the remaining rows are then not run.
		ASSERT_NE(Field, nullptr);
		EXPECT_EQ(ToUtf8(Field->TypeName), Case.TypeName);
		EXPECT_EQ(ToUtf8(Field->ImportTextForm), Case.ImportTextForm);
		EXPECT_EQ(Joined(Field->EnumValues), Case.EnumValues);
		EXPECT_FLOAT_EQ(Field->RangeMin, Case.RangeMin);
		EXPECT_FLOAT_EQ(Field->RangeMax, Case.RangeMax);
		EXPECT_TRUE(Field->Children.IsEmpty()) << "depth 1 nests nothing";
		EXPECT_FALSE(Field->bRequired || Field->bSetOnce || Field->bPieBlocked);
		EXPECT_TRUE(Field->ConditionalOn.IsEmpty());
	}
}

TEST_F(WalkerDescribe, EveryFieldInheritedAndDeprecatedIncludedInOrder)
{
	// The whole vector is compared, so adding, removing or reordering a field of the nested struct
	// means updating this list as well.
	const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(FTessaronFixtureNested::StaticStruct(), 1);
	std::vector<std::string> Names;
	for (const FSchemaDescriptor& Child : Root.Children)
	{
		Names.push_back(ToUtf8(Child.FieldPath));
	}
	EXPECT_EQ(Names, (std::vector<std::string>{"Inner", "Items", "Counts", "Offset", "Mode", "OldScore_DEPRECATED", "TransientCache"}));

	const FSchemaDescriptor Fixture = FTessaronReflectionWalker::DescribeStruct(UTessaronReflectionFixture::StaticClass(), 1);
	// For the class only the presence of these two fields is checked, not their position among the
	// others.
	EXPECT_NE(FindChild(Fixture, "BaseValue"), nullptr) << "inherited field";
	EXPECT_NE(FindChild(Fixture, "BaseDeprecated_DEPRECATED"), nullptr) << "deprecated field";
}

TEST_F(WalkerDescribe, DepthBoundsNesting)
{
	struct FCase
	{
		int32 Depth;
		bool bEmptyRoot;
		bool bInnerChild;
		bool bGrandChildren;
	};
	// Zero and negative depths both give an empty root. Depth 1 lists the struct's own fields, and
	// from depth 2 on a struct-typed field also carries the descriptor of its struct.
	const std::vector<FCase> Cases = {
		{-1, true, false, false},
		{0, true, false, false},
		{1, false, false, false},
		{2, false, true, false},
		{3, false, true, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Depth);
		const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(FTessaronFixtureNested::StaticStruct(), Case.Depth);
		EXPECT_EQ(Root.FieldPath.IsEmpty(), Case.bEmptyRoot);
		// An empty root has no "Inner" to find, so going on would trip the assertion below and end
		// the test before the deeper rows ran.
		if (Case.bEmptyRoot)
		{
			EXPECT_TRUE(Root.Children.IsEmpty());
			continue;
		}
		const FSchemaDescriptor* Inner = FindChild(Root, "Inner");
		ASSERT_NE(Inner, nullptr);
		// A struct-typed field doesn't list the inner fields directly. It holds one child, the
		// struct's descriptor, whose Children are the fields. The path to Score is thus Root,
		// Inner (field), TessaronFixtureInner (struct), Score, and one unit of depth covers both
		// the struct and its fields.
		ASSERT_EQ(Inner->Children.Num(), Case.bInnerChild ? 1 : 0);
		if (!Case.bInnerChild)
		{
			continue;
		}
		const FSchemaDescriptor& InnerStruct = Inner->Children[0];
		EXPECT_EQ(ToUtf8(InnerStruct.FieldPath), "TessaronFixtureInner");
		EXPECT_EQ(ToUtf8(InnerStruct.TypeName), "TessaronFixtureInner");
		ASSERT_EQ(InnerStruct.Children.Num(), 4);
		const FSchemaDescriptor* Score = FindChild(InnerStruct, "Score");
		ASSERT_NE(Score, nullptr);
		// Bounds have to be filled in on nested fields as well, not just on the root's direct
		// ones.
		EXPECT_FLOAT_EQ(Score->RangeMax, 100);

		// Arrays of structs and maps to structs carry the element's descriptor; the inner struct's own
		// array of names never nests.
		const FSchemaDescriptor* Items = FindChild(Root, "Items");
		ASSERT_NE(Items, nullptr);
		ASSERT_EQ(Items->Children.Num(), 1);
		EXPECT_EQ(ToUtf8(Items->Children[0].TypeName), "TessaronFixtureInner");
		const FSchemaDescriptor* Tags = FindChild(InnerStruct, "Tags");
		ASSERT_NE(Tags, nullptr);
		EXPECT_TRUE(Tags->Children.IsEmpty());
		EXPECT_EQ(FindChild(Root, "Counts")->Children.Num(), 0) << "map of numbers";
		EXPECT_EQ(FindChild(Root, "Offset")->Children.Num(), 1) << "FVector is a struct too";
		(void)Case.bGrandChildren;
	}
	const FSchemaDescriptor Fixture = FTessaronReflectionWalker::DescribeStruct(UTessaronReflectionFixture::StaticClass(), 3);
	const FSchemaDescriptor* NameToInner = FindChild(Fixture, "NameToInner");
	ASSERT_NE(NameToInner, nullptr);
	// Only the map's value type is a struct, so there is a single child; the string key adds none.
	ASSERT_EQ(NameToInner->Children.Num(), 1);
	EXPECT_EQ(ToUtf8(NameToInner->Children[0].FieldPath), "TessaronFixtureInner");
	const FSchemaDescriptor* Nested = FindChild(Fixture, "Nested");
	ASSERT_NE(Nested, nullptr);
	ASSERT_EQ(Nested->Children.Num(), 1);
	// Children[0] steps over the struct descriptor to reach its fields. Depth 3 is spent on the
	// class's fields, then the nested struct's, then the inner struct's.
	const FSchemaDescriptor* DeepInner = FindChild(Nested->Children[0], "Inner");
	ASSERT_NE(DeepInner, nullptr);
	EXPECT_EQ(DeepInner->Children.Num(), 1) << "depth 3 reaches the third level";
	EXPECT_TRUE(DeepInner->Children[0].Children[0].Children.IsEmpty());
}

TEST_F(WalkerDescribe, ReferencesWithoutAClassFallBackToUObject)
{
	FSoftObjectProperty* Soft = Prop<FSoftObjectProperty>("SoftAny");
	FObjectProperty* Hard = Prop<FObjectProperty>("ObjectRef");
	// These are the class's live property objects, not copies, so the original classes are saved
	// before being cleared.
	UClass* const SoftClass = Soft->PropertyClass;
	UClass* const HardClass = Hard->PropertyClass;
	Soft->SetPropertyClass(nullptr);
	Hard->SetPropertyClass(nullptr);
	const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(UTessaronReflectionFixture::StaticClass(), 1);
	// The classes go back as soon as the description is taken. Left null, they would change what
	// other tests see, such as the "SoftAny" and "ObjectRef" rows of FixtureFieldsByKind.
	Soft->SetPropertyClass(SoftClass);
	Hard->SetPropertyClass(HardClass);

	// The fallback spells the name with its U prefix, whereas the same fields with their class set
	// read "TSoftObjectPtr<Object>" and "Object*".
	EXPECT_EQ(ToUtf8(FindChild(Root, "SoftAny")->TypeName), "TSoftObjectPtr<UObject>");
	EXPECT_EQ(ToUtf8(FindChild(Root, "ObjectRef")->TypeName), "UObject*");
}

TEST_F(WalkerDescribe, NullStructGivesEmptyDescriptor)
{
	// Depth 3 would normally fill a tree, so the emptiness here comes from the null struct and not
	// from the depth limit.
	const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(nullptr, 3);
	EXPECT_TRUE(Root.FieldPath.IsEmpty());
	EXPECT_TRUE(Root.TypeName.IsEmpty());
	EXPECT_TRUE(Root.Children.IsEmpty());
}

TEST_F(WalkerDescribe, UserDefinedStructUsesInternalNamesAndRecoveredEnum)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	const FSchemaDescriptor Root = FTessaronReflectionWalker::DescribeStruct(Item, 1);
	ASSERT_EQ(Root.Children.Num(), 6);
	// The order matters: each authored name is compared with the child at the same index.
	const std::vector<std::string> Authored = {"Health", "Label", "Ratio", "Potion", "LinkedPotion", "Offset"};
	for (size_t Index = 0; Index < Authored.size(); ++Index)
	{
		// "<Authored>_<N>_<32 hex digits>"
		const std::string Path = ToUtf8(Root.Children[Index].FieldPath);
		// Searching backwards from position 0 can only match at the start, which makes this a
		// prefix test.
		EXPECT_EQ(Path.rfind(Authored[Index] + "_", 0), 0u) << Path;
		// The 3 stands for two underscores and a one-digit N, so "Health" gives 6 + 3 + 32 = 41
		// characters. An N of two digits would fail this check.
		EXPECT_EQ(Path.size(), Authored[Index].size() + 3 + 32) << Path << " keeps its unique suffix";
	}
	// Potion is a plain byte whose enum only the struct's description names: the display names, the enum's name.
	const FSchemaDescriptor& Potion = Root.Children[3];
	EXPECT_EQ(ToUtf8(Potion.TypeName), "E_Potion");
	EXPECT_EQ(Joined(Potion.EnumValues), "Small Potion|Large Potion|Elixir");
	// The example is the first entry, just as "Mode" offers "Idle".
	EXPECT_EQ(ToUtf8(Potion.ImportTextForm), "Small Potion");
	// LinkedPotion carries its enum on the property: rule of a byte with an engine enum, no entries.
	const FSchemaDescriptor& Linked = Root.Children[4];
	EXPECT_TRUE(Linked.EnumValues.IsEmpty());
	EXPECT_TRUE(Linked.ImportTextForm.IsEmpty());
}

TEST_F(WalkerDescribe, FindPropertyForwarding)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	FProperty* Health = nullptr;
	// The expected property is found by walking the fields, independently of the lookup being
	// tested. GetAuthoredName is compared because the internal name carries the suffix.
	for (TFieldIterator<FProperty> It(Item); It; ++It)
	{
		if (It->GetAuthoredName() == TEXT("Health"))
		{
			Health = *It;
		}
	}
	// The table below calls Health->GetName(), so a null has to stop the test first.
	ASSERT_NE(Health, nullptr);

	struct FCase
	{
		UStruct* Struct;
		std::string Name;
		FProperty* Expected;
	};
	// Lookup ignores case and reaches inherited fields, but needs the full name: "IntValu" and
	// "Healthy" find nothing. A user-defined struct accepts both the authored name and the
	// suffixed internal one.
	const std::vector<FCase> Cases = {
		{UTessaronReflectionFixture::StaticClass(), "IntValue", Prop("IntValue")},
		{UTessaronReflectionFixture::StaticClass(), "intvalue", Prop("IntValue")},
		{UTessaronReflectionFixture::StaticClass(), "BASEVALUE", Prop("BaseValue")},
		{UTessaronReflectionFixture::StaticClass(), "IntValu", nullptr},
		{UTessaronReflectionFixture::StaticClass(), "", nullptr},
		{Item, "Health", Health},
		{Item, "health", Health},
		{Item, ToUtf8(Health->GetName()), Health},
		{Item, "Healthy", nullptr},
		{nullptr, "IntValue", nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(FTessaronReflectionWalker::FindPropertyForwarding(Case.Struct, FromUtf8(Case.Name)), Case.Expected);
	}
}

TEST_F(WalkerDescribe, IsDeprecatedProperty)
{
	struct FCase
	{
		FProperty* Property;
		bool bDeprecated;
		const char* Message;
	};
	// If this lookup failed, the NestedOld row would fail too, since a null property is expected
	// to report false.
	FProperty* NestedOld = FTessaronReflectionWalker::FindPropertyForwarding(FTessaronFixtureNested::StaticStruct(), TEXT("OldScore_DEPRECATED"));
	const std::vector<FCase> Cases = {
		{Prop("DeprecatedValue_DEPRECATED"), true, "Use IntValue"}, // the flag
		{Prop("MetaDeprecatedValue"), true, "Will be removed"},     // the metadata key
		{NestedOld, true, "Use Inner.Score"},
		{Prop("IntValue"), false, "untouched"},
		{nullptr, false, "untouched"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Message);
		// The marker is reset for each row and shows that the message is written only when the
		// property is deprecated.
		FString Message = TEXT("untouched");
		EXPECT_EQ(FTessaronReflectionWalker::IsDeprecatedProperty(Case.Property, &Message), Case.bDeprecated);
		EXPECT_EQ(ToUtf8(Message), Case.Message);
		// The message pointer is optional, and leaving it out must not change the answer.
		EXPECT_EQ(FTessaronReflectionWalker::IsDeprecatedProperty(Case.Property, nullptr), Case.bDeprecated);
	}

	// Only the metadata key, no message.
	FProperty* Plain = Prop("Int16Value");
	// The key's presence is enough to count as deprecated, even with an empty value. The message
	// is then overwritten with an empty string, not left at the marker.
	Plain->SetMetaData(TEXT("DeprecatedProperty"), TEXT(""));
	FString Message = TEXT("untouched");
	const bool bDeprecated = FTessaronReflectionWalker::IsDeprecatedProperty(Plain, &Message);
	// The metadata sits on the shared property object, so it is removed before the checks.
	Plain->RemoveMetaData(TEXT("DeprecatedProperty"));
	EXPECT_TRUE(bDeprecated);
	EXPECT_TRUE(Message.IsEmpty());
}

TEST_F(WalkerDescribe, UserDefinedEnumTokens)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	FProperty* Potion = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("Potion"));
	FProperty* Linked = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("LinkedPotion"));
	ASSERT_NE(Potion, nullptr);
	ASSERT_NE(Linked, nullptr);
	// Pointers are compared, so the recovered enum must be the very same object, not one with
	// equal entries.
	EXPECT_EQ(FTessaronReflectionWalker::RecoverUserDefinedEnum(Potion), TessaronFixture::PotionEnum());
	EXPECT_EQ(FTessaronReflectionWalker::RecoverUserDefinedEnum(Linked), nullptr) << "already carries its enum";
	EXPECT_EQ(FTessaronReflectionWalker::RecoverUserDefinedEnum(Prop("IntValue")), nullptr) << "not in a user-defined struct";
	EXPECT_EQ(FTessaronReflectionWalker::RecoverUserDefinedEnum(nullptr), nullptr);

	struct FCase
	{
		FProperty* Property;
		const char* Token;
		bool bFound;
		int64 Value;
	};
	// Display name and internal name lead to the same value: "Elixir" and "NewEnumerator2" both
	// give 2. "1" is refused although an entry has that value. The last row fails because
	// LinkedPotion has no recoverable enum, even though "Elixir" is an entry for Potion.
	const std::vector<FCase> Cases = {
		{Potion, "Large Potion", true, 1},
		{Potion, "  large potion  ", true, 1}, // trimmed, display names ignore case
		{Potion, "NewEnumerator2", true, 2},  // the internal name
		{Potion, "Elixir", true, 2},
		{Potion, "1", false, 0},  // numbers go to the import text
		{Potion, "   ", false, 0},
		{Potion, "Giant Potion", false, 0},
		{Linked, "Elixir", false, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Token);
		// No row expects -7, so an unwritten result can't pass for a found one. When the token
		// isn't found, the value must still be -7, and the 0 in those rows is ignored.
		int64 Value = -7;
		EXPECT_EQ(FTessaronReflectionWalker::ResolveUserDefinedEnumToken(Case.Property, FromUtf8(Case.Token), Value), Case.bFound);
		EXPECT_EQ(Value, Case.bFound ? Case.Value : -7);
	}
}
