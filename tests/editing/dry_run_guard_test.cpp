// The "dry_run" and "strict" parameters, the JSON form of a report, and an action that honours a dry run
// through the tool registry: the dry run answers with the report and changes nothing.
#include "ReflectionFixtureTest.h"

#include "TessaronDryRunGuard.h"
#include "TessaronReflectionWalker.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TessaronTest;

TEST(DryRunGuard, ReadsTheTwoFlags)
{
	struct FCase
	{
		const char* Params; // nullptr: a null parameter object
		bool bDryRun;
		bool bStrict;
	};
	// A flag is true only for a JSON true: null, an array holding true and an object all read as
	// false instead of raising an error. The two flags are independent, and each is false when
	// missing.
	const std::vector<FCase> Cases = {
		{nullptr, false, false},
		{"{}", false, false},
		{R"({"other": true})", false, false},
		{R"({"dry_run": true, "strict": false})", true, false},
		{R"({"dry_run": false, "strict": true})", false, true},
		{R"({"DRY_RUN": true, "Strict": true})", true, true}, // member names compare without case
		{R"({"dry_run": null, "strict": [true]})", false, false},
		{R"({"dry_run": {"x": 1}})", false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params ? Case.Params : "null");
		const FTessaronDryRunGuard Guard(Case.Params ? Json(Case.Params) : TSharedPtr<FJsonObject>());
		EXPECT_EQ(Guard.IsDryRun(), Case.bDryRun);
		EXPECT_EQ(Guard.IsStrict(), Case.bStrict);
	}

	// Starts from null parameters, with both flags false, and is then assigned from a temporary.
	// Both flags must be carried over.
	FTessaronDryRunGuard Copy(nullptr);
	Copy = FTessaronDryRunGuard(Json(R"({"dry_run": true, "strict": true})"));
	EXPECT_TRUE(Copy.IsDryRun() && Copy.IsStrict());
}

TEST(DryRunGuard, ReportJson)
{
	// An empty report still writes every member, so a client can read the arrays without first
	// testing whether they exist.
	EXPECT_EQ(Text(FTessaronDryRunGuard::ReportToJson(FDryRunReport())),
		R"({"field_writes":[],"silent_drops":[],"would_create":[],"would_modify":[],"would_apply":false,"errors":0})");

	// Each row lists path, current value, proposed value, ok flag and reason. An empty reason is
	// left out of the JSON, as in the IntValue row, while empty current and proposed values are
	// written as "", as in the "helth" row.
	FDryRunReport Report;
	Report.FieldWrites.Add({TEXT("IntValue"), TEXT("0"), TEXT("5.0"), true, TEXT("")});
	Report.FieldWrites.Add({TEXT("helth"), TEXT(""), TEXT(""), false, TEXT("unknown field 'helth' on Fixture")});
	Report.SilentDrops.Add({TEXT("Speed"), TEXT("1"), TEXT("900.0"), true, TEXT("clamped to 600")});
	Report.WouldCreate.Add(TEXT("/Game/Items/DA_New"));
	Report.WouldModify.Add(TEXT("/Game/Items/DA_HealingPotion"));
	Report.WouldModify.Add(TEXT("/Game/Items/DA_Other"));
	// Set together with an error count of 1 to show that the conversion copies both values and
	// does not work out one from the other.
	Report.bWouldApply = true;
	Report.Errors = 1;
	EXPECT_EQ(Text(FTessaronDryRunGuard::ReportToJson(Report)),
		R"({"field_writes":[{"path":"IntValue","current":"0","proposed":"5.0","ok":true},)"
		R"({"path":"helth","current":"","proposed":"","ok":false,"reason":"unknown field 'helth' on Fixture"}],)"
		R"("silent_drops":[{"path":"Speed","current":"1","proposed":"900.0","ok":true,"reason":"clamped to 600"}],)"
		R"("would_create":["/Game/Items/DA_New"],"would_modify":["/Game/Items/DA_HealingPotion","/Game/Items/DA_Other"],)"
		R"("would_apply":true,"errors":1})");

	// The guard here was built from null parameters, so its dry-run flag is off.
	// MakeDryRunResponse wraps the report regardless, and choosing when to call it is up to the
	// action.
	const FTessaronActionResult Response = FTessaronDryRunGuard(nullptr).MakeDryRunResponse(Report);
	EXPECT_TRUE(Response.bSuccess) << "a dry run that found errors is still answered";
	EXPECT_TRUE(Response.ErrorMessage.IsEmpty());
	EXPECT_EQ(Response.ErrorCode, 0);
	EXPECT_FALSE(Response.ErrorData.IsValid());
	EXPECT_EQ(Text(Response.Result), Text(FTessaronDryRunGuard::ReportToJson(Report)));
}

namespace
{
	// An editing action as an adapter writes it: inspect on a dry run, write otherwise.
	class DryRunGuardAction : public FTessaronReflectionTest
	{
	protected:
		// The base SetUp has to run first, because Fixture is read from it below. The action is
		// then registered under a namespace of its own for each test, which keeps it apart from
		// other entries in the shared registry.
		void SetUp() override
		{
			FTessaronReflectionTest::SetUp();
			Namespace = UniqueName("dryrunfill");
			// Copied into a local so that the lambda captures the fixture pointer by value and not
			// the test object. The handler is therefore only valid while the fixture object
			// exists.
			UTessaronReflectionFixture* Target = Fixture;
			FTessaronToolRegistry::Get().RegisterAction(Namespace, TEXT("fill"), TEXT("Fills the fixture."),
				FTessaronActionHandler::CreateLambda([Target](const TSharedPtr<FJsonObject>& Params)
				{
					// The guard only reads the flags. The handler itself has to branch on them,
					// and must do so before the first write.
					const FTessaronDryRunGuard Guard(Params);
					FBulkFillSpec Spec;
					Spec.TargetNamespace = TEXT("blueprint");
					Spec.bDryRun = Guard.IsDryRun();
					Spec.bStrict = Guard.IsStrict();
					Spec.Tree = Params->GetObjectField(TEXT("tree"));
					if (Guard.IsDryRun())
					{
						return Guard.MakeDryRunResponse(
							FTessaronReflectionWalker::InspectTree(Spec.Tree, UTessaronReflectionFixture::StaticClass(), Target, Spec));
					}
					FDryRunReport Report = FTessaronReflectionWalker::WriteTree(Spec.Tree, UTessaronReflectionFixture::StaticClass(), Target, Target, Spec);
					// Added on the write path alone, which is why the dry-run report further down
					// has an empty "would_modify".
					Report.WouldModify.Add(Target->GetPathName());
					// A report that was not applied becomes an error with code -32602, the
					// JSON-RPC code for invalid params, and its rows are not returned to the
					// caller.
					if (!Report.bWouldApply)
					{
						return FTessaronActionResult::Error(TEXT("not applied"), -32602);
					}
					return FTessaronActionResult::Success(FTessaronDryRunGuard::ReportToJson(Report));
				}),
				Json(R"({"tree":{"type":"object","description":"fields","required":true},)"
					 R"("dry_run":{"type":"boolean","description":"validate only","required":false},)"
					 R"("strict":{"type":"boolean","description":"refuse on any drop","required":false}})"),
				TEXT("Editing"));
		}

		// The reverse of SetUp: the handler holds a raw pointer to the fixture object, so it is
		// unregistered before the base class tears down.
		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(Namespace);
			FTessaronReflectionTest::TearDown();
		}

		// Goes through the registry like a client's call, so parameter handling by the registry is
		// exercised together with the handler.
		FTessaronActionResult Call(const char* Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(Namespace, TEXT("fill"), Json(Params));
		}

		FString Namespace;
	};
}

TEST_F(DryRunGuardAction, DryRunAnswersWithTheReportAndChangesNothing)
{
	Fixture->IntValue = 42;
	Fixture->Numbers = {7, 8};
	// The exported text of the three properties named in the tree, joined into one string.
	// Comparing it after the call detects a change in any of them.
	const std::string Before = Export(Prop("Numbers"), Fixture) + Export(Prop("IntValue"), Fixture) + Export(Prop("Nested"), Fixture);

	const FTessaronActionResult DryRun = Call(R"({"dry_run": true, "tree": {"IntValue": 5, "Numbers": [1], "Nested": {"Mode": "Run"}}})");
	ASSERT_TRUE(DryRun.bSuccess) << Utf8(DryRun.ErrorMessage);
	// Rows come in tree order with children before their parent: "Numbers[0]" precedes "Numbers",
	// and "Nested.Mode" precedes "Nested". A parent row sums up its contents, here "[1 elements]"
	// and "{1 fields}". JSON numbers are shown as "5.0" even for an integer field.
	EXPECT_EQ(Text(DryRun.Result),
		R"({"field_writes":[{"path":"IntValue","current":"0","proposed":"5.0","ok":true},)"
		R"({"path":"Numbers[0]","current":"0","proposed":"1.0","ok":true},)"
		R"({"path":"Numbers","current":"","proposed":"[1 elements]","ok":true},)"
		R"({"path":"Nested.Mode","current":"Walk","proposed":"Run","ok":true},)"
		R"({"path":"Nested","current":"","proposed":"{1 fields}","ok":true}],)"
		R"("silent_drops":[],"would_create":[],"would_modify":[],"would_apply":false,"errors":0})");
	EXPECT_EQ(Export(Prop("Numbers"), Fixture) + Export(Prop("IntValue"), Fixture) + Export(Prop("Nested"), Fixture), Before);

	// A dry run with refused rows is answered too, and still changes nothing.
	const FTessaronActionResult Refused = Call(R"({"dry_run": true, "strict": true, "tree": {"IntValue": "lots", "Nope": 1}})");
	ASSERT_TRUE(Refused.bSuccess);
	// One error for the text "lots" given to an integer field and one for the unknown field
	// "Nope". Inspection goes on after the first, so the caller sees both in one answer.
	EXPECT_EQ(Refused.Result->GetNumberField(TEXT("errors")), 2);
	EXPECT_EQ(Fixture->IntValue, 42);

	// The same tree without the flag is written.
	const FTessaronActionResult Commit = Call(R"({"tree": {"IntValue": 5, "Numbers": [1]}})");
	ASSERT_TRUE(Commit.bSuccess) << Utf8(Commit.ErrorMessage);
	EXPECT_TRUE(Commit.Result->GetBoolField(TEXT("would_apply")));
	EXPECT_EQ(Fixture->IntValue, 5);
	// The array is replaced, not extended: {7, 8} becomes (1).
	EXPECT_EQ(Export(Prop("Numbers"), Fixture), "(1)");
}
