// Parameter validators: JSON in, accepted value or the exact error out.
#include <gtest/gtest.h>

#include "EditingTestTypes.h"
#include "TessaronParamValidators.h"
#include "TessaronTestUtils.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronTest;
using namespace Tessaron::Diagnostics;

namespace
{
	// A failed result must be the uniform parameter error with exactly one record.
	void ExpectParamError(const FTessaronActionResult& Result, const std::string& Message, const std::string& Record)
	{
		// Checks the two forms of the error together: the readable message, and the structured
		// payload with "_validation" and "error" that a client can evaluate.
		EXPECT_FALSE(Result.bSuccess);
		// The JSON-RPC code for invalid parameters.
		EXPECT_EQ(Result.ErrorCode, -32602);
		EXPECT_EQ(Utf8(Result.ErrorMessage), Message);
		// Protects the payload comparison below from a null object. In a helper an ASSERT leaves
		// only the helper, so the calling test goes on with its next case.
		ASSERT_TRUE(Result.Result.IsValid());
		// Record is the JSON text of a single object, put into a one-element array here; a second
		// record in the result would make the comparison fail. The message is added as a field
		// afterwards, so it does not have to be escaped by hand.
		TSharedPtr<FJsonObject> Expected = Json(("{\"_validation\":[" + Record + "]}").c_str());
		Expected->SetStringField(TEXT("error"), Result.ErrorMessage);
		// Both sides are written by the same function, so spacing in the expected literals plays
		// no part.
		EXPECT_EQ(Text(Result.Result), Text(Expected));
	}

	// A result that must stay untouched on success.
	FTessaronActionResult Untouched()
	{
		// A recognisable error with a code that the validators under test do not use. Success must
		// leave all of it alone, so a validator that resets or fills the result is caught by
		// ExpectUntouched.
		FTessaronActionResult Result = FTessaronActionResult::Error(TEXT("untouched"), 1);
		return Result;
	}

	void ExpectUntouched(const FTessaronActionResult& Result)
	{
		EXPECT_EQ(Utf8(Result.ErrorMessage), "untouched");
		EXPECT_EQ(Result.ErrorCode, 1);
		// Error() attaches no payload, so a valid object here could only come from the validator.
		EXPECT_FALSE(Result.Result.IsValid());
	}

	// One row for validators that yield a string. Message and Record are read only when Value is
	// null, so accepted rows leave them null.
	struct FValidatorCase
	{
		const char* Params; // nullptr: a null parameter object
		const char* Value;	// the accepted value, or nullptr when the call must fail
		const char* Message;
		const char* Record;
	};

	// Keeps a null parameter object apart from an empty one, since RequireString answers them with
	// different errors.
	TSharedPtr<FJsonObject> ParamsOf(const FValidatorCase& Case)
	{
		return Case.Params ? Json(Case.Params) : nullptr;
	}

	// Call(Params, OutValue, Result) for each case: the accepted value with Result untouched, or the error.
	template <size_t N, typename FCall>
	void RunStringCases(const FValidatorCase (&Cases)[N], FCall&& Call)
	{
		for (const FValidatorCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params ? Case.Params : "null params");
			FTessaronActionResult Result = Untouched();
			FString Value;
			const bool bOk = Call(ParamsOf(Case), Value, Result);
			// Value doubles as the expected verdict: null means the call must return false.
			EXPECT_EQ(bOk, Case.Value != nullptr);
			if (Case.Value)
			{
				EXPECT_EQ(Utf8(Value), Case.Value);
				ExpectUntouched(Result);
			}
			else
			{
				// The string output is not checked on failure; callers may rely only on the return
				// value and the error.
				ExpectParamError(Result, Case.Message, Case.Record);
			}
		}
	}
}

TEST(ParamValidators, RequireString)
{
	// The field name is found regardless of case, and numbers and booleans are accepted as their
	// text. Null, an empty string and an array are reported like an absent field. Only a null
	// parameter object gets the separate "missing" reason with its hint.
	const FValidatorCase Cases[] = {
		{ R"({"name":"Cube"})", "Cube", nullptr, nullptr },
		{ R"({"NAME":"Cube"})", "Cube", nullptr, nullptr },
		{ R"({"name":5})", "5", nullptr, nullptr },
		{ R"({"name":true})", "true", nullptr, nullptr },
		{ nullptr, nullptr, "Invalid params — name: missing (hint: params object was empty)",
		  R"({"field":"name","reason":"missing","hint":"params object was empty"})" },
		{ R"({})", nullptr, "Invalid params — name: required string is missing or empty", R"({"field":"name","reason":"required string is missing or empty"})" },
		{ R"({"name":""})", nullptr, "Invalid params — name: required string is missing or empty", R"({"field":"name","reason":"required string is missing or empty"})" },
		{ R"({"name":null})", nullptr, "Invalid params — name: required string is missing or empty", R"({"field":"name","reason":"required string is missing or empty"})" },
		{ R"({"name":["Cube"]})", nullptr, "Invalid params — name: required string is missing or empty", R"({"field":"name","reason":"required string is missing or empty"})" },
	};
	// The lambda fixes the field name and brings the validator into the form Call(Params, Value,
	// Result) that the runner expects.
	RunStringCases(Cases, [](const TSharedPtr<FJsonObject>& Params, FString& Value, FTessaronActionResult& Result)
	{
		return RequireString(Params, TEXT("name"), Value, Result);
	});
}

TEST(ParamValidators, RequireOneOf)
{
	// The spelling here is what callers get back: "AUTO" is accepted and returned as "auto", so
	// later code can compare exactly.
	const TArray<FString> Allowed = { TEXT("auto"), TEXT("blueprint_assist") };
	// Blanks are not trimmed, so " auto" is refused and quoted with its space. The allowed values
	// appear in the message and as an array in the record, also when the field is absent. Here
	// null parameters give the same error as an empty object, unlike in RequireString.
	const FValidatorCase Cases[] = {
		{ R"({"mode":"AUTO"})", "auto", nullptr, nullptr },
		{ R"({"mode":"Blueprint_Assist"})", "blueprint_assist", nullptr, nullptr },
		{ R"({"mode":"maybe"})", nullptr, "Invalid params — mode: 'maybe' is not in the allowed set (allowed: auto, blueprint_assist)",
		  R"({"field":"mode","reason":"'maybe' is not in the allowed set","allowed":["auto","blueprint_assist"]})" },
		{ R"({"mode":" auto"})", nullptr, "Invalid params — mode: ' auto' is not in the allowed set (allowed: auto, blueprint_assist)",
		  R"({"field":"mode","reason":"' auto' is not in the allowed set","allowed":["auto","blueprint_assist"]})" },
		{ R"({})", nullptr, "Invalid params — mode: required string is missing or empty (allowed: auto, blueprint_assist)",
		  R"({"field":"mode","reason":"required string is missing or empty","allowed":["auto","blueprint_assist"]})" },
		{ nullptr, nullptr, "Invalid params — mode: required string is missing or empty (allowed: auto, blueprint_assist)",
		  R"({"field":"mode","reason":"required string is missing or empty","allowed":["auto","blueprint_assist"]})" },
	};
	RunStringCases(Cases, [&Allowed](const TSharedPtr<FJsonObject>& Params, FString& Value, FTessaronActionResult& Result)
	{
		return RequireOneOf(Params, TEXT("mode"), Allowed, Value, Result);
	});
}

TEST(ParamValidators, NormalizeContentPath)
{
	// A row of its own, because the path is passed in and changed in place and the error is a
	// plain string, not an action result.
	struct FPathCase
	{
		const char* In;
		const char* Out; // the path after the call (also on failure)
		const char* Error; // nullptr when accepted
	};
	// Only a whole ".." segment is refused, so "/Game/A..B/C" passes while "/Game/Maps/.." does
	// not. Backslashes and colons are refused anywhere. Only trailing slashes are trimmed: the
	// blank in "/Game/Maps " stays, and a leading blank breaks the prefix check. The refused
	// "/Content/Maps/" still comes back without its slash.
	const FPathCase Cases[] = {
		{ "/Game/Maps/", "/Game/Maps", nullptr },
		{ "/Game/Maps///", "/Game/Maps", nullptr },
		{ "/Game/", "/Game", nullptr },
		{ "/Game", "/Game", nullptr },
		{ "/Engine/", "/Engine", nullptr },
		{ "/game/Maps", "/game/Maps", nullptr },
		{ "/ENGINE/BasicShapes/Cube.Cube", "/ENGINE/BasicShapes/Cube.Cube", nullptr },
		{ "/Game/Maps ", "/Game/Maps ", nullptr },
		{ "/Game/A..B/C", "/Game/A..B/C", nullptr },
		{ "", "", "path is empty" },
		{ "///", "", "path collapses to empty after trimming" },
		{ "/game", "/game", "path '/game' must start with /Game/ or /Engine/" },
		{ "/Content/Maps/", "/Content/Maps", "path '/Content/Maps' must start with /Game/ or /Engine/" },
		{ "Game/Maps", "Game/Maps", "path 'Game/Maps' must start with /Game/ or /Engine/" },
		{ "/Script/Engine.Actor", "/Script/Engine.Actor", "path '/Script/Engine.Actor' must start with /Game/ or /Engine/" },
		{ " /Game/Maps", " /Game/Maps", "path ' /Game/Maps' must start with /Game/ or /Engine/" },
		{ "/Game/../Config/DefaultEngine", "/Game/../Config/DefaultEngine", "path '/Game/../Config/DefaultEngine' must not contain '..' segments, '\\' or ':'" },
		{ "/Game/Maps/..", "/Game/Maps/..", "path '/Game/Maps/..' must not contain '..' segments, '\\' or ':'" },
		{ "/Game/Maps\\..\\..\\Secret", "/Game/Maps\\..\\..\\Secret", "path '/Game/Maps\\..\\..\\Secret' must not contain '..' segments, '\\' or ':'" },
		{ "/Game/C:/Windows", "/Game/C:/Windows", "path '/Game/C:/Windows' must not contain '..' segments, '\\' or ':'" },
	};
	for (const FPathCase& Case : Cases)
	{
		SCOPED_TRACE(Case.In);
		FString Path = Str(Case.In);
		// A non-empty start value shows that an accepted path leaves the error string alone,
		// rather than clearing it.
		FString Error = TEXT("unchanged");
		const bool bOk = Tessaron::Diagnostics::NormalizeContentPath(Path, Error);
		EXPECT_EQ(bOk, Case.Error == nullptr);
		EXPECT_EQ(Utf8(Path), Case.Out);
		EXPECT_EQ(Utf8(Error), Case.Error ? Case.Error : "unchanged");
	}
}

TEST(ParamValidators, RequireGameContentPath)
{
	// The path hint is added only when a string was given but breaks the path rule; absent or
	// empty values keep the error of RequireString. These records need the raw-string delimiter J
	// because the hint ends in )" and that would close a plain R"( literal early.
	const FValidatorCase Cases[] = {
		{ R"({"path":"/Game/Maps/"})", "/Game/Maps", nullptr, nullptr },
		{ R"({"path":"/Content/Maps"})", nullptr,
		  "Invalid params — path: path '/Content/Maps' must start with /Game/ or /Engine/ (hint: paths must live under /Game/ (project content) or /Engine/ (engine content))",
		  R"J({"field":"path","reason":"path '/Content/Maps' must start with /Game/ or /Engine/","hint":"paths must live under /Game/ (project content) or /Engine/ (engine content)"})J" },
		{ R"({"path":"///"})", nullptr,
		  "Invalid params — path: path collapses to empty after trimming (hint: paths must live under /Game/ (project content) or /Engine/ (engine content))",
		  R"J({"field":"path","reason":"path collapses to empty after trimming","hint":"paths must live under /Game/ (project content) or /Engine/ (engine content)"})J" },
		{ R"({"path":""})", nullptr, "Invalid params — path: required string is missing or empty", R"({"field":"path","reason":"required string is missing or empty"})" },
		{ nullptr, nullptr, "Invalid params — path: missing (hint: params object was empty)", R"({"field":"path","reason":"missing","hint":"params object was empty"})" },
	};
	RunStringCases(Cases, [](const TSharedPtr<FJsonObject>& Params, FString& Path, FTessaronActionResult& Result)
	{
		return RequireGameContentPath(Params, TEXT("path"), Path, Result);
	});
}

TEST(ParamValidators, SuggestClassNamesRanksByDistanceThenLength)
{
	// MaxCount belongs to the row because the limit is applied after ranking: the same name with
	// 10, 2 and 0 gives the full list, its first two entries and nothing.
	struct FSuggestCase
	{
		const char* Name;
		UClass* Base;
		int32 MaxCount;
		std::vector<std::string> Expected;
	};
	// Example for "QzBaseLong": QzBase, QzBaseX and QzBaseXY are each 4 edits away and are ordered
	// by length, then QzBaseLongABCDE follows with 5. For "QzBa", QzBase needs 2 edits and QzBaseX
	// 3, while QzBaseXY with 4 is out. The base class itself may be suggested. An empty name or a
	// null base gives nothing.
	const FSuggestCase Cases[] = {
		// Four letters: up to distance 3.
		{ "QzBa", UQzBase::StaticClass(), 10, { "QzBase", "QzBaseX" } },
		// Ten letters: up to distance 5; ties go to the shorter name.
		{ "QzBaseLong", UQzBase::StaticClass(), 10, { "QzBase", "QzBaseX", "QzBaseXY", "QzBaseLongABCDE" } },
		{ "QzBaseLong", UQzBase::StaticClass(), 2, { "QzBase", "QzBaseX" } },
		{ "QzBaseLong", UQzBase::StaticClass(), 0, {} },
		// ASCII letters compare without case.
		{ "qzbasexy", UQzBase::StaticClass(), 1, { "QzBaseXY" } },
		// Derived classes only; abstract and deprecated ones never.
		{ "EdValZircle", UEdValShape::StaticClass(), 10, { "EdValCircle", "EdValCircles", "EdValCirc", "EdValCirclesXY", "EdValShape", "EdValCirclesXYZ" } },
		{ "", UQzBase::StaticClass(), 10, {} },
		{ "QzBase", nullptr, 10, {} },
	};
	for (const FSuggestCase& Case : Cases)
	{
		// The limit is part of the label because one name occurs in several rows.
		SCOPED_TRACE(std::string(Case.Name) + " max " + std::to_string(Case.MaxCount));
		std::vector<std::string> Got;
		for (const FString& Name : SuggestClassNames(Str(Case.Name), Case.Base, Case.MaxCount))
		{
			Got.push_back(Utf8(Name));
		}
		EXPECT_EQ(Got, Case.Expected);
	}
}

TEST(ParamValidators, RequireResolvableClassFindsByNamePathAndPrefix)
{
	// A Blueprint-generated class reachable only by its object path.
	UClass* DoorClass = NewObject<UClass>(CreatePackage(TEXT("/Game/EditingTests/BP_Door")), FName(TEXT("BP_Door_C")));
	// The cases below expect this pointer back, so a failed creation would make the object-path
	// row meaningless.
	ASSERT_NE(DoorClass, nullptr);
	// Makes the generated class a child of the shape class that its row passes as base.
	DoorClass->SetSuperStruct(UEdValShape::StaticClass());

	struct FClassCase
	{
		const char* Name;
		UClass* Base;
		UClass* Expected;
	};
	// Names are the reflected ones, which lack the C++ prefix letter: UUndoerEdVal is known as
	// "UndoerEdVal". So "ndoerEdVal" is found by trying "U" in front, and "nvilEdVal" by trying
	// "A". Plain names ignore case.
	const FClassCase Cases[] = {
		{ "EdValCircle", nullptr, UEdValCircle::StaticClass() },
		{ "edvalcircle", nullptr, UEdValCircle::StaticClass() },
		{ "/Script/EditingTests.EdValCircles", nullptr, UEdValCircles::StaticClass() },
		{ "/Game/EditingTests/BP_Door.BP_Door_C", UEdValShape::StaticClass(), DoorClass },
		// "U" or "A" is put in front of a name that has neither.
		{ "ndoerEdVal", nullptr, UUndoerEdVal::StaticClass() },
		{ "nvilEdVal", nullptr, AAnvilEdVal::StaticClass() },
		// The base class narrows suggestions only.
		{ "EdValCirclz", UEdValShape::StaticClass(), UEdValCirclz::StaticClass() },
	};
	for (const FClassCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTessaronActionResult Result = Untouched();
		UClass* Class = nullptr;
		TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("class"), Str(Case.Name));
		// Expected to succeed in every row, with the base given or null.
		EXPECT_TRUE(RequireResolvableClass(Params, TEXT("class"), Class, Result, Case.Base));
		EXPECT_EQ(Class, Case.Expected);
		ExpectUntouched(Result);
	}
}

TEST(ParamValidators, RequireResolvableClassFailures)
{
	struct FFailCase
	{
		const char* Params;
		UClass* Base;
		const char* Message;
		const char* Record;
	};
	// The hint lists at most five names: EdValCirclesXYZ, sixth in the ranking for the same name
	// above, is left out here. Without a close name the hint states the root that was searched,
	// which is Object when no base is given. An absent field fails before any search, so its error
	// has no hint.
	const FFailCase Cases[] = {
		{ R"({"class":"EdValZircle"})", UEdValShape::StaticClass(),
		  "Invalid params — class: class 'EdValZircle' not found (hint: did you mean: EdValCircle, EdValCircles, EdValCirc, EdValCirclesXY, EdValShape)",
		  R"({"field":"class","reason":"class 'EdValZircle' not found","hint":"did you mean: EdValCircle, EdValCircles, EdValCirc, EdValCirclesXY, EdValShape"})" },
		{ R"({"class":"Qqzzxxjjvvkkww"})", nullptr,
		  "Invalid params — class: class 'Qqzzxxjjvvkkww' not found (hint: class not found in root Object; try a /Script/Module.ClassName path)",
		  R"({"field":"class","reason":"class 'Qqzzxxjjvvkkww' not found","hint":"class not found in root Object; try a /Script/Module.ClassName path"})" },
		{ R"({"class":"Qqzzxxjjvvkkww"})", UQzBase::StaticClass(),
		  "Invalid params — class: class 'Qqzzxxjjvvkkww' not found (hint: class not found in root QzBase; try a /Script/Module.ClassName path)",
		  R"({"field":"class","reason":"class 'Qqzzxxjjvvkkww' not found","hint":"class not found in root QzBase; try a /Script/Module.ClassName path"})" },
		{ R"({"class":"/Script/EditingTests.NoSuchClass"})", UQzBase::StaticClass(),
		  "Invalid params — class: class '/Script/EditingTests.NoSuchClass' not found (hint: class not found in root QzBase; try a /Script/Module.ClassName path)",
		  R"({"field":"class","reason":"class '/Script/EditingTests.NoSuchClass' not found","hint":"class not found in root QzBase; try a /Script/Module.ClassName path"})" },
		{ R"({})", nullptr, "Invalid params — class: required string is missing or empty", R"({"field":"class","reason":"required string is missing or empty"})" },
	};
	for (const FFailCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		FTessaronActionResult Result;
		// Starts as a real class, so the null check below proves that a failure clears the output
		// instead of leaving an old class in the caller's hands.
		UClass* Class = UObject::StaticClass();
		EXPECT_FALSE(RequireResolvableClass(Json(Case.Params), TEXT("class"), Class, Result, Case.Base));
		EXPECT_EQ(Class, nullptr);
		ExpectParamError(Result, Case.Message, Case.Record);
	}
}

// The suggestion search costs the product of the two name lengths per class; a huge name must not make
// the failure path crawl through every class.
TEST(ParamValidators, RequireResolvableClassWithAHugeNameFailsPlainly)
{
	// 1,048,576 letters. Comparing that with every class name under Object would take very long,
	// so the test would visibly stall if the length were not limited before the search.
	const FString Huge = FString::ChrN(1 << 20, TEXT('q'));
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("class"), Huge);
	FTessaronActionResult Result;
	UClass* Class = nullptr;
	EXPECT_FALSE(RequireResolvableClass(Params, TEXT("class"), Class, Result, nullptr));
	EXPECT_EQ(Class, nullptr);
	// Only the end is compared because the message quotes the whole name. The fallback hint shows
	// that no suggestions were offered.
	EXPECT_TRUE(Result.ErrorMessage.EndsWith(TEXT("not found (hint: class not found in root Object; try a /Script/Module.ClassName path)")));
	// Calls the search directly with a much shorter, yet still overlong name, so the result does
	// not depend on a check made in RequireResolvableClass.
	EXPECT_EQ(SuggestClassNames(Huge.Left(300), UObject::StaticClass(), 5).Num(), 0);
}

// A name beginning with U or A is not tried with another prefix, even when that would find a class.
TEST(ParamValidators, RequireResolvableClassDoesNotPrefixNamesStartingWithUOrA)
{
	// Guards the premise: the reflected name really has two U's, so putting "U" in front of
	// "UnitEdVal" would find this class. The failure below is then due to the prefix rule and not
	// to a missing class.
	ASSERT_EQ(Utf8(UUUnitEdVal::StaticClass()->GetName()), "UUnitEdVal");
	FTessaronActionResult Result;
	UClass* Class = nullptr;
	EXPECT_FALSE(RequireResolvableClass(Json(R"({"class":"UnitEdVal"})"), TEXT("class"), Class, Result, nullptr));
	EXPECT_EQ(Class, nullptr);
	// rfind with position 0 returns 0 only if the message starts with this text. The end is left
	// open because with no base all classes are searched, and further suggestions may follow the
	// first.
	EXPECT_EQ(Utf8(Result.ErrorMessage).rfind("Invalid params — class: class 'UnitEdVal' not found (hint: did you mean: UUnitEdVal", 0), 0u)
		<< Utf8(Result.ErrorMessage);
}

// Holds two in-memory assets of different classes, one that counts as an EdValAsset and one that
// does not, to test the type check of the asset resolvers.
class ParamValidatorsAssets : public testing::Test
{
protected:
	// Runs once before the first test of the suite. Package and object share a name, which gives
	// paths such as /Game/EditingTests/Rock.Rock; as the objects are already in memory, no asset
	// files are needed.
	static void SetUpTestSuite()
	{
		Rock = NewObject<UEdValSubAsset>(CreatePackage(TEXT("/Game/EditingTests/Rock")), FName(TEXT("Rock")));
		Tree = NewObject<UEdValOtherAsset>(CreatePackage(TEXT("/Game/EditingTests/Tree")), FName(TEXT("Tree")));
	}

	// Static because the suite setup has no fixture object, and shared by the tests, which only
	// read them.
	static inline UObject* Rock = nullptr;
	static inline UObject* Tree = nullptr;
};

TEST_F(ParamValidatorsAssets, ResolveAssetPath)
{
	struct FAssetCase
	{
		const char* Params;
		UClass* Expected;
		// Points at the fixture's pointer and not at the asset, so null can stand for an expected
		// failure.
		UObject** Object; // the object that must come back, or nullptr for a failure
		const char* Message;
		const char* Record;
	};
	// A trailing slash is trimmed before loading, and a null Expected accepts an asset of whatever
	// class. The path rule comes before loading: the /Script path names an existing class and the
	// ".." path would lead back to Rock, yet both are refused. In the ".." row the doubled
	// backslash is a C++ escape in the message and a JSON escape in the raw record; both stand for
	// one character.
	const FAssetCase Cases[] = {
		{ R"({"asset":"/Game/EditingTests/Rock.Rock"})", nullptr, &Rock, nullptr, nullptr },
		{ R"({"asset":"/Game/EditingTests/Rock.Rock/"})", UEdValAsset::StaticClass(), &Rock, nullptr, nullptr },
		{ R"({"asset":"/Game/EditingTests/Tree.Tree"})", UEdValAsset::StaticClass(), nullptr,
		  "Invalid params — asset: asset '/Game/EditingTests/Tree.Tree' is EdValOtherAsset, expected EdValAsset",
		  R"({"field":"asset","reason":"asset '/Game/EditingTests/Tree.Tree' is EdValOtherAsset, expected EdValAsset"})" },
		{ R"({"asset":"/Game/EditingTests/Missing.Missing"})", nullptr, nullptr,
		  "Invalid params — asset: asset '/Game/EditingTests/Missing.Missing' could not be loaded (hint: verify the path; LoadObject returned null)",
		  R"({"field":"asset","reason":"asset '/Game/EditingTests/Missing.Missing' could not be loaded","hint":"verify the path; LoadObject returned null"})" },
		{ R"({"asset":"/Script/EditingTests.EdValAsset"})", nullptr, nullptr,
		  "Invalid params — asset: path '/Script/EditingTests.EdValAsset' must start with /Game/ or /Engine/ (hint: paths must live under /Game/ (project content) or /Engine/ (engine content))",
		  R"J({"field":"asset","reason":"path '/Script/EditingTests.EdValAsset' must start with /Game/ or /Engine/","hint":"paths must live under /Game/ (project content) or /Engine/ (engine content)"})J" },
		{ R"({"asset":"/Game/EditingTests/../EditingTests/Rock.Rock"})", nullptr, nullptr,
		  "Invalid params — asset: path '/Game/EditingTests/../EditingTests/Rock.Rock' must not contain '..' segments, '\\' or ':' (hint: paths must live under /Game/ (project content) or /Engine/ (engine content))",
		  R"J({"field":"asset","reason":"path '/Game/EditingTests/../EditingTests/Rock.Rock' must not contain '..' segments, '\\' or ':'","hint":"paths must live under /Game/ (project content) or /Engine/ (engine content)"})J" },
		{ R"({"asset":""})", nullptr, nullptr, "Invalid params — asset: required string is missing or empty",
		  R"({"field":"asset","reason":"required string is missing or empty"})" },
	};
	for (const FAssetCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		FTessaronActionResult Result = Untouched();
		// Tree is not the answer of any row, so success has to overwrite it and failure has to set
		// it to null.
		UObject* Object = Tree;
		const bool bOk = ResolveAssetPath(Json(Case.Params), TEXT("asset"), Object, Result, Case.Expected);
		EXPECT_EQ(bOk, Case.Object != nullptr);
		if (Case.Object)
		{
			EXPECT_EQ(Object, *Case.Object);
			ExpectUntouched(Result);
		}
		else
		{
			EXPECT_EQ(Object, nullptr);
			ExpectParamError(Result, Case.Message, Case.Record);
		}
	}
}

TEST_F(ParamValidatorsAssets, ResolveAssetPathOptional)
{
	// An absent field and a null parameter object both mean that no asset was given, which is a
	// success with a null object. Callers must therefore check the object as well as the return
	// value.
	for (const TSharedPtr<FJsonObject>& Params : { Json(R"({"other":1})"), TSharedPtr<FJsonObject>() })
	{
		FTessaronActionResult Result = Untouched();
		// Starts non-null to show that "not given" clears the output instead of keeping what the
		// caller had in it.
		UObject* Object = Tree;
		EXPECT_TRUE(ResolveAssetPathOptional(Params, TEXT("asset"), Object, Result, UEdValAsset::StaticClass()));
		EXPECT_EQ(Object, nullptr);
		ExpectUntouched(Result);
	}

	FTessaronActionResult Result = Untouched();
	UObject* Object = nullptr;
	// Once the field is present it is resolved as in ResolveAssetPath, type check included.
	EXPECT_TRUE(ResolveAssetPathOptional(Json(R"({"asset":"/Game/EditingTests/Rock.Rock"})"), TEXT("asset"), Object, Result, UEdValAsset::StaticClass()));
	EXPECT_EQ(Object, Rock);
	ExpectUntouched(Result);

	// Optional covers only absence: a given asset of the wrong class still fails with the usual
	// error. Object holds Rock from the call above, so the null check after it shows that the
	// failure cleared it.
	EXPECT_FALSE(ResolveAssetPathOptional(Json(R"({"asset":"/Game/EditingTests/Tree.Tree"})"), TEXT("asset"), Object, Result, UEdValAsset::StaticClass()));
	EXPECT_EQ(Object, nullptr);
	EXPECT_EQ(Utf8(Result.ErrorMessage), "Invalid params — asset: asset '/Game/EditingTests/Tree.Tree' is EdValOtherAsset, expected EdValAsset");
}
