// Parsing vectors, rotators, transforms, colours and mobility from action parameters, and path helpers.
#include <gtest/gtest.h>

#include "Editor.h"
#include "Engine/World.h"
#include "StandIn/EditorEngine.h"
#include "TessaronParamUtils.h"
#include "TessaronTestUtils.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronTest;
using namespace TessaronParamUtils;

namespace
{
	// One row for parsers that share the signature (parameters, key, output value) and return
	// whether the parse worked.
	template <typename TValue>
	struct TParseCase
	{
		const char* Params;
		bool bOk;
		TValue Expected; // the sentinel when the parse must fail and leave its output alone
	};

	// Table runner for such parsers. N is deduced from the array, and Parse is a plain function
	// pointer, so a parser with extra parameters, even defaulted ones, does not fit here.
	template <typename TValue, size_t N>
	void RunParseCases(const TParseCase<TValue> (&Cases)[N], const TValue& Sentinel, bool (*Parse)(const TSharedPtr<FJsonObject>&, const FString&, TValue&),
		const TCHAR* Key)
	{
		for (const TParseCase<TValue>& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			// Started afresh for each row, so a failed parse that writes to its output shows up,
			// and no value is carried over from the row before.
			TValue Value = Sentinel;
			EXPECT_EQ(Parse(Json(Case.Params), Key, Value), Case.bOk);
			// Also checks that success fills the whole value: {"x":5} must give (5, 0, 0), with no
			// -7 of the sentinel left in Y or Z.
			EXPECT_EQ(Value, Case.Expected);
		}
	}
}

TEST(ParamUtils, ParseVector)
{
	// No row can produce -7, so finding it afterwards means that the parser did not write.
	const FVector Untouched(-7.0, -7.0, -7.0);
	// An array needs at least three elements and further ones are ignored. Elements are converted
	// leniently: "3" becomes 3, while "x" and null become 0. An object may lack members, which
	// then are 0, so even {} succeeds. Strings, numbers, null and an absent key fail.
	const TParseCase<FVector> Cases[] = {
		{ R"({"v":[1,2,3]})", true, FVector(1, 2, 3) },
		{ R"({"v":[1,2,3,4]})", true, FVector(1, 2, 3) },
		{ R"({"v":[1.5,-2,"3"]})", true, FVector(1.5, -2, 3) },
		{ R"({"v":[1,"x",null]})", true, FVector(1, 0, 0) },
		{ R"({"v":{"x":5}})", true, FVector(5, 0, 0) },
		{ R"({"v":{"x":1,"y":2,"z":3,"w":4}})", true, FVector(1, 2, 3) },
		{ R"({"v":{}})", true, FVector(0, 0, 0) },
		{ R"({"v":[1,2]})", false, Untouched },
		{ R"({"v":[]})", false, Untouched },
		{ R"({"v":"1,2,3"})", false, Untouched },
		{ R"({"v":3})", false, Untouched },
		{ R"({"v":null})", false, Untouched },
		{ R"({})", false, Untouched },
	};
	RunParseCases(Cases, Untouched, &ParseVector, TEXT("v"));
}

TEST(ParamUtils, ParseRotator)
{
	const FRotator Sentinel(-1, -1, -1);
	// Array order is pitch, yaw, roll, the same as the constructor. As with vectors, an object may
	// be partial but an array may not be short.
	const TParseCase<FRotator> Cases[] = {
		{ R"({"r":[10,20,30]})", true, FRotator(10, 20, 30) },
		{ R"({"r":{"yaw":90}})", true, FRotator(0, 90, 0) },
		{ R"({"r":{"pitch":1,"yaw":2,"roll":3}})", true, FRotator(1, 2, 3) },
		{ R"({"r":[10,20]})", false, Sentinel },
		{ R"({"r":"90"})", false, Sentinel },
	};
	RunParseCases(Cases, Sentinel, &ParseRotator, TEXT("r"));
}

TEST(ParamUtils, ParseTransform)
{
	// The three parts are compared separately, so a failing row shows which part of the transform
	// is wrong.
	struct FCase
	{
		const char* Params;
		bool bOk;
		FVector Translation;
		FRotator Rotation;
		FVector Scale;
	};
	// Only a missing key or a value that is not an object makes the parse fail; a bad member
	// merely keeps its default. "translation" wins over "location" and "scale" over "scale3d" by
	// being present, not by being valid: "scale":"big" blocks the usable scale3d, and the scale
	// stays 1.
	const FCase Cases[] = {
		{ R"({"t":{"location":[1,2,3]}})", true, FVector(1, 2, 3), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({"t":{"translation":[1,2,3],"location":[4,5,6]}})", true, FVector(1, 2, 3), FRotator(0, 0, 0), FVector(1, 1, 1) },
		// A malformed translation stays zero; it does not fall back to location.
		{ R"({"t":{"translation":[1,2],"location":[4,5,6]}})", true, FVector(0, 0, 0), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({"t":{"location":{"x":1,"y":2,"z":3},"rotation":{"pitch":10,"yaw":20,"roll":30},"scale":[2,2,2]}})", true, FVector(1, 2, 3),
		  FRotator(10, 20, 30), FVector(2, 2, 2) },
		{ R"({"t":{"rotation":[0,90,0],"scale3d":[3,4,5]}})", true, FVector(0, 0, 0), FRotator(0, 90, 0), FVector(3, 4, 5) },
		// Inside a transform every member is required: a partial object keeps the default.
		{ R"({"t":{"location":{"x":1,"y":2},"rotation":{"yaw":90},"scale":{"x":2,"y":2}}})", true, FVector(0, 0, 0), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({"t":{"scale":"big","scale3d":[3,3,3]}})", true, FVector(0, 0, 0), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({"t":{}})", true, FVector(0, 0, 0), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({"t":[1,2,3]})", false, FVector(9, 9, 9), FRotator(0, 0, 0), FVector(1, 1, 1) },
		{ R"({})", false, FVector(9, 9, 9), FRotator(0, 0, 0), FVector(1, 1, 1) },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		// The translation starts at 9 so that both outcomes can be seen: success replaces it even
		// when the object names no translation, so {"t":{}} gives 0, while failure leaves the 9s
		// in place.
		FTransform Value(FQuat::Identity, FVector(9, 9, 9), FVector(1, 1, 1));
		EXPECT_EQ(ParseTransform(Json(Case.Params), TEXT("t"), Value), Case.bOk);
		EXPECT_EQ(Value.GetTranslation(), Case.Translation);
		// Compared as quaternions with a small tolerance, because the angles went through a
		// conversion; the message prints them back as angles to make a failure readable.
		EXPECT_TRUE(Value.GetRotation().Equals(Case.Rotation.Quaternion(), 1e-9))
			<< "pitch " << Value.Rotator().Pitch << " yaw " << Value.Rotator().Yaw << " roll " << Value.Rotator().Roll;
		EXPECT_EQ(Value.GetScale3D(), Case.Scale);
	}
}

TEST(ParamUtils, ParseLinearColor)
{
	// Alpha is 0.5 here too, so an untouched value differs from a parsed colour whose alpha fell
	// back to 1.
	const FLinearColor Sentinel(0.5f, 0.5f, 0.5f, 0.5f);
	// Alpha is optional in both forms and defaults to 1. Red, green and blue are required even in
	// an object: {"r":1,"g":0.5} fails, where a vector object would fill the gap with 0.
	const TParseCase<FLinearColor> Cases[] = {
		{ R"({"c":[1,0,0]})", true, FLinearColor(1, 0, 0, 1) },
		{ R"({"c":[0.25,0.5,0.75,0.1]})", true, FLinearColor(0.25f, 0.5f, 0.75f, 0.1f) },
		{ R"({"c":{"r":1,"g":0,"b":0,"a":0.25}})", true, FLinearColor(1, 0, 0, 0.25f) },
		{ R"({"c":{"r":1,"g":0.5,"b":0}})", true, FLinearColor(1, 0.5f, 0, 1) },
		{ R"({"c":{"r":1,"g":0.5}})", false, Sentinel },
		{ R"({"c":[1,0]})", false, Sentinel },
		{ R"({"c":"#ff0000"})", false, Sentinel },
	};
	RunParseCases(Cases, Sentinel, &ParseLinearColor, TEXT("c"));
}

TEST(ParamUtils, ParseMobility)
{
	struct FCase
	{
		const char* Text;
		bool bOk;
		EComponentMobility::Type Expected;
	};
	// Letter case is ignored, but the word must match otherwise: "moveable" is not accepted as a
	// spelling of "Movable", and the space in " static" is not trimmed.
	const FCase Cases[] = {
		{ "Movable", true, EComponentMobility::Movable },
		{ "STATIC", true, EComponentMobility::Static },
		{ "stationary", true, EComponentMobility::Stationary },
		{ "moveable", false, EComponentMobility::Stationary },
		{ "", false, EComponentMobility::Stationary },
		{ " static", false, EComponentMobility::Stationary },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		// The failing rows expect this starting value back, so a parser that falls back to some
		// default mobility of its own would be noticed when that default is not Stationary.
		EComponentMobility::Type Mobility = EComponentMobility::Stationary;
		EXPECT_EQ(ParseMobility(Str(Case.Text), Mobility), Case.bOk);
		EXPECT_EQ(Mobility, Case.Expected);
	}
}

TEST(ParamUtils, VectorToJsonArray)
{
	TSharedPtr<FJsonObject> Holder = MakeShared<FJsonObject>();
	// Wrapped in an object because both the text form and ParseVector work on a named field rather
	// than on a bare array.
	Holder->SetArrayField(TEXT("v"), VectorToJsonArray(FVector(1.5, -2, 1e6)));
	// 1e6 must come out as 1000000, without an exponent, and whole numbers without a decimal
	// point.
	EXPECT_EQ(Text(Holder), R"({"v":[1.5,-2,1000000]})");

	FVector Back;
	// Round trip: what is written for a vector must be accepted again as a parameter and give the
	// same values.
	ASSERT_TRUE(ParseVector(Holder, TEXT("v"), Back));
	EXPECT_EQ(Back, FVector(1.5, -2, 1e6));
}

TEST(ParamUtils, NormalizeContentPathFollowsTheValidatorsRule)
{
	struct FCase
	{
		const char* In;
		bool bOk;
		const char* Out;
		const char* Error;
	};
	// Trailing slashes are cut before the other checks, and the cut path stays in the argument
	// even on failure: "///" is left empty. The prefix ignores case only when something follows
	// the root, so "/game/x" passes and "/game" does not, while "/Game/" becomes the accepted
	// "/Game".
	const FCase Cases[] = {
		{ "/Game/Maps///", true, "/Game/Maps", "" },
		{ "///", false, "", "path collapses to empty after trimming" },
		{ "/Game/", true, "/Game", "" },
		{ "/game/x", true, "/game/x", "" },
		{ "/game", false, "/game", "path '/game' must start with /Game/ or /Engine/" },
		{ "Game/X", false, "Game/X", "path 'Game/X' must start with /Game/ or /Engine/" },
		{ "/Script/X", false, "/Script/X", "path '/Script/X' must start with /Game/ or /Engine/" },
		{ "", false, "", "path is empty" },
		{ "/Game/../../etc", false, "/Game/../../etc", "path '/Game/../../etc' must not contain '..' segments, '\\' or ':'" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.In);
		FString Path = Str(Case.In);
		FString Error;
		EXPECT_EQ(TessaronParamUtils::NormalizeContentPath(Path, Error), Case.bOk);
		EXPECT_EQ(Utf8(Path), Case.Out);
		EXPECT_EQ(Utf8(Error), Case.Error);
	}
}

TEST(ParamUtils, NormalizeBlueprintClassPath)
{
	// A path without an object name gets its last segment repeated with "_C": ".../BP_Door"
	// becomes ".../BP_Door.BP_Door_C". With an object name only "_C" is appended, and a name that
	// already ends in it, in either case, is returned as it is.
	const std::pair<const char*, const char*> Cases[] = {
		{ "/Game/Blueprints/BP_Door", "/Game/Blueprints/BP_Door.BP_Door_C" },
		{ "/Game/Blueprints/BP_Door.BP_Door", "/Game/Blueprints/BP_Door.BP_Door_C" },
		{ "/Game/Blueprints/BP_Door.BP_Door_C", "/Game/Blueprints/BP_Door.BP_Door_C" },
		{ "/Game/A.B_c", "/Game/A.B_c" },
		{ "/Game/V1.2/BP", "/Game/V1.2/BP_C" },
		{ "BP_Door", "BP_Door.BP_Door_C" },
	};
	for (const auto& [In, Out] : Cases)
	{
		SCOPED_TRACE(In);
		const FString Input = Str(In);
		EXPECT_EQ(Utf8(NormalizeBlueprintClassPath(Input)), Out);
		EXPECT_EQ(Utf8(Input), In);
	}
}

TEST(ParamUtils, GetEditorWorld)
{
	// Stops an engine that an earlier test may have left running, so the null check does not
	// depend on test order.
	StandIn::StopEditorEngine();
	EXPECT_EQ(GetEditorWorld(), nullptr);

	StandIn::StartEditorEngine();
	EXPECT_EQ(GetEditorWorld(), GEditor->GetEditorWorldContext().World()) << "the editor's own world";
	UWorld* World = NewObject<UWorld>(CreatePackage(TEXT("/Game/EditingTests/EditorMap")), FName(TEXT("EditorMap")));
	// Replaces the world after GetEditorWorld has already been called once. The next check would
	// fail if the function kept its first answer instead of asking the editor each time.
	GEditor->GetEditorWorldContext().SetCurrentWorld(World);
	EXPECT_EQ(GetEditorWorld(), World);
	StandIn::StopEditorEngine();
	EXPECT_EQ(GetEditorWorld(), nullptr);
}
