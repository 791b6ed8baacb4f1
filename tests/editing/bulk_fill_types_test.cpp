// The walker's records are reflected for Blueprints: which members, in which order, how they may be used.
#include "StandIn/StringInterop.h"
#include "TessaronBulkFillTypes.h"
#include "UObject/UnrealType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	// "Name:Category:ro" or "Name:Category:rw" per reflected member, in field order.
	std::vector<std::string> Members(const UScriptStruct* Struct)
	{
		std::vector<std::string> Out;
		// Walks the reflected members in declaration order; a member without UPROPERTY does not
		// show up at all.
		for (TFieldIterator<FProperty> It(Struct); It; ++It)
		{
			// A failure here is recorded but does not stop the walk, so the list still comes out
			// whole for the comparison.
			EXPECT_TRUE(It->HasAnyPropertyFlags(CPF_BlueprintVisible)) << StandIn::ToUtf8(It->GetName());
			Out.push_back(StandIn::ToUtf8(It->GetName()) + ":" + StandIn::ToUtf8(It->GetMetaData(TEXT("Category"))) + ":" +
				(It->HasAnyPropertyFlags(CPF_BlueprintReadOnly) ? "ro" : "rw"));
		}
		return Out;
	}
}

TEST(BulkFillTypes, ReflectedMembers)
{
	struct FCase
	{
		const UScriptStruct* Struct;
		std::vector<std::string> Expected;
	};
	// Whole lists are compared, so adding, removing, renaming or reordering a reflected member
	// fails the test, as does changing its category or access. RangeMin and RangeMax are the only
	// members here that Blueprints may write.
	const std::vector<FCase> Cases = {
		// Children is a plain member: a struct cannot hold a reflected array of itself.
		{FSchemaDescriptor::StaticStruct(),
			{"FieldPath:Dravik|Describe:ro", "TypeName:Dravik|Describe:ro", "ImportTextForm:Dravik|Describe:ro", "bRequired:Dravik|Describe:ro",
				"bSetOnce:Dravik|Describe:ro", "bPieBlocked:Dravik|Describe:ro", "ConditionalOn:Dravik|Describe:ro",
				"EnumValues:Dravik|Describe:ro", "RangeMin:Dravik|Describe:rw", "RangeMax:Dravik|Describe:rw"}},
		{FBulkFillSpec::StaticStruct(),
			{"TargetNamespace:Dravik|BulkFill:ro", "TargetAsset:Dravik|BulkFill:ro", "bDryRun:Dravik|BulkFill:ro", "bStrict:Dravik|BulkFill:ro"}},
		{FBulkFillFieldWrite::StaticStruct(),
			{"Path:Dravik|BulkFill:ro", "CurrentValue:Dravik|BulkFill:ro", "ProposedValue:Dravik|BulkFill:ro", "bOk:Dravik|BulkFill:ro",
				"Reason:Dravik|BulkFill:ro"}},
		{FDryRunReport::StaticStruct(),
			{"WouldCreate:Dravik|BulkFill:ro", "WouldModify:Dravik|BulkFill:ro", "FieldWrites:Dravik|BulkFill:ro", "SilentDrops:Dravik|BulkFill:ro",
				"bWouldApply:Dravik|BulkFill:ro", "Errors:Dravik|BulkFill:ro"}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(StandIn::ToUtf8(Case.Struct->GetName()));
		EXPECT_TRUE(Case.Struct->HasMetaData(TEXT("BlueprintType")));
		EXPECT_EQ(Members(Case.Struct), Case.Expected);
	}
}

TEST(BulkFillTypes, CopiesOwnTheirTreesOfDescriptorsAndShareTheSpecTree)
{
	FSchemaDescriptor Root;
	Root.FieldPath = TEXT("Root");
	// The reference points into the array's storage and would dangle if the array grew; only one
	// child is added.
	FSchemaDescriptor& Child = Root.Children.AddDefaulted_GetRef();
	Child.EnumValues.Add(TEXT("A"));
	FSchemaDescriptor Copy = Root;
	// The change is made two levels down, after the copy, so it would show in the copy if either
	// nested array were shared.
	Root.Children[0].EnumValues[0] = TEXT("changed");
	EXPECT_EQ(Copy.Children[0].EnumValues[0], TEXT("A"));

	FBulkFillSpec Spec;
	Spec.Tree = MakeShared<FJsonObject>();
	const FBulkFillSpec SpecCopy = Spec;
	// Copying the spec copies a shared pointer, so both specs refer to one JSON object and a
	// change to it through either is seen by both.
	EXPECT_EQ(SpecCopy.Tree.Get(), Spec.Tree.Get());
	// Neither flag was set, so this checks that both start out false.
	EXPECT_FALSE(SpecCopy.bDryRun || SpecCopy.bStrict);
}
