// Package paths from clients: accepted long package names, object paths turned into package paths, and
// refusals that leave the caller's text alone.
#include <gtest/gtest.h>

#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "TessaronPackagePath.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;
using namespace Tessaron::PackagePath;

namespace
{
	// Compared with the very end of an error, so the leading space belongs to the text.
	const char* const ObjectPathHint =
		" (an object path is accepted only when the name after the '.' matches the asset name, e.g. '/Game/Foo/M_Bar.M_Bar')";

	// A mounted plug-in content root for the length of a test.
	class PackagePathTest : public testing::Test
	{
	protected:
		// Mount points are global to the program. TearDown has to pass the same root and folder to
		// remove this one, or the root would stay valid for later tests.
		void SetUp() override { FPackageName::RegisterMountPoint(TEXT("/PkgPathPlugin/"), FPaths::Combine(FPaths::ProjectDir(), TEXT("PkgPathPlugin/Content/"))); }
		void TearDown() override { FPackageName::UnRegisterMountPoint(TEXT("/PkgPathPlugin/"), FPaths::Combine(FPaths::ProjectDir(), TEXT("PkgPathPlugin/Content/"))); }
	};
}

TEST_F(PackagePathTest, ValidPathsAreAcceptedAndObjectPathsNormalised)
{
	// Input and expected result. Plain package paths come back unchanged. An object path is cut at
	// the dot when both names match without regard to case, and the package's spelling wins:
	// "M_Bar.m_bar" becomes "M_Bar".
	const std::pair<const char*, const char*> Cases[] = {
		{ "/Game/Foo", "/Game/Foo" },
		{ "/Game/Foo/Bar/Baz", "/Game/Foo/Bar/Baz" },
		{ "/Game/A/B/C/D/E/F/G/H", "/Game/A/B/C/D/E/F/G/H" },
		{ "/Game/My_Folder/M_Asset_01", "/Game/My_Folder/M_Asset_01" },
		{ "/Game/123/456", "/Game/123/456" },
		{ "/Game/Foo/M-Bar", "/Game/Foo/M-Bar" },
		{ "/Engine/Foo", "/Engine/Foo" },
		{ "/Engine/Foo/Bar/Baz", "/Engine/Foo/Bar/Baz" },
		{ "/PkgPathPlugin/Meshes/SM_Tree", "/PkgPathPlugin/Meshes/SM_Tree" },
		{ "/Game/Foo/M_Bar.M_Bar", "/Game/Foo/M_Bar" },
		{ "/Game/M_Bar.M_Bar", "/Game/M_Bar" },
		{ "/Game/A/B/C/D_1.D_1", "/Game/A/B/C/D_1" },
		{ "/Game/Foo/M_Bar.m_bar", "/Game/Foo/M_Bar" },
		{ "/Engine/Foo/Bar.Bar", "/Engine/Foo/Bar" },
		{ "/PkgPathPlugin/Meshes/SM_Tree.SM_Tree", "/PkgPathPlugin/Meshes/SM_Tree" },
	};
	for (const auto& [In, Out] : Cases)
	{
		SCOPED_TRACE(In);
		FString Normalized = TEXT("untouched");
		// An empty string means success; any other text is the error.
		EXPECT_EQ(Utf8(Validate(Str(In), Normalized)), "");
		EXPECT_EQ(Utf8(Normalized), Out);

		// The in-place form takes the same string as input and output, so it runs on a fresh copy.
		FString InPlace = Str(In);
		EXPECT_EQ(Utf8(ValidateInPlace(InPlace)), "");
		EXPECT_EQ(Utf8(InPlace), Out);
	}
}

TEST_F(PackagePathTest, InvalidPathsAreRefusedAndLeftAlone)
{
	struct FCase
	{
		const char* Path;
		// The start of the error after "Invalid package path '<path>': " (or the whole error when Full).
		const char* Reason;
		// The hint is expected when a dot is what makes the path invalid, so it goes with names
		// that do not match, several dots, a dot in a folder name and an empty name on either
		// side.
		bool bHint;
		bool bFull = false;
	};
	const FCase Cases[] = {
		{ "", "Package path is empty", false, true },
		{ "Game/Foo", "Path 'Game/Foo' should start with a '/'.", false },
		{ "//Game/Foo", "Path '//Game/Foo' contains '//'.", false },
		{ "/Game/Foo//Bar", "Path '/Game/Foo//Bar' contains '//'.", false },
		{ "/Game/Foo/", "Path '/Game/Foo/' may not end with a '/'.", false },
		{ "/Game/Foo Bar", "Input '/Game/Foo Bar' contains one or more spaces", false },
		{ "/Game/Foo&Bar", "Input '/Game/Foo&Bar' contains one or more invalid characters", false },
		{ "/Game/Foo'Bar", "Input '/Game/Foo'Bar' contains one or more invalid characters", false },
		{ "/Game/Foo,Bar", "Input '/Game/Foo,Bar' contains one or more invalid characters", false },
		{ "/Game/Foo#Bar", "Input '/Game/Foo#Bar' contains one or more invalid characters", false },
		{ "/Script/Foo", "Path '/Script/Foo' does not start with a valid root", false },
		{ "/Temp/Foo", "Path '/Temp/Foo' does not start with a valid root", false },
		{ "/Config/Foo", "Path '/Config/Foo' does not start with a valid root", false },
		{ "/NotMounted/Foo", "Path '/NotMounted/Foo' does not start with a valid root", false },
		{ "/Game/Foo/M_Bar.SomethingElse", "Input '/Game/Foo/M_Bar.SomethingElse' contains one or more invalid characters", true },
		{ "/Game/Foo/M_Bar.M_Bar.M_Bar", "Input '/Game/Foo/M_Bar.M_Bar.M_Bar' contains one or more invalid characters", true },
		{ "/Game/Foo.Bar/M_Baz", "Input '/Game/Foo.Bar/M_Baz' contains one or more invalid characters", true },
		{ "/Game/Foo/M_Bar.", "Input '/Game/Foo/M_Bar.' contains one or more invalid characters", true },
		{ "/Game/Foo/.M_Bar", "Input '/Game/Foo/.M_Bar' contains one or more invalid characters", true },
		// Normalises to /Script/Foo, whose root is read-only: the engine's reason, no object-path hint.
		{ "/Script/Foo.Foo", "Path '/Script/Foo' does not start with a valid root", false },
		// Text that could leave the content folder or name a drive, refused before the engine's rule.
		{ "/Game/../../Config/DefaultEngine", "a package path may not contain '..', '\\' or ':'", false },
		{ "/Game/Foo/..", "a package path may not contain '..', '\\' or ':'", false },
		{ "/Game/..Foo..Foo", "a package path may not contain '..', '\\' or ':'", false },
		{ "/Game\\Foo", "a package path may not contain '..', '\\' or ':'", false },
		{ "C:/Game/Foo", "a package path may not contain '..', '\\' or ':'", false },
		{ "/Game/Foo:Bar", "a package path may not contain '..', '\\' or ':'", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FString Normalized = TEXT("untouched");
		const std::string Error = Utf8(Validate(Str(Case.Path), Normalized));
		// The output may be written on success only, even for "/Script/Foo.Foo", where the object
		// path is cut successfully before the root is refused.
		EXPECT_EQ(Utf8(Normalized), "untouched");
		if (Case.bFull)
		{
			EXPECT_EQ(Error, Case.Reason);
		}
		else
		{
			const std::string Prefix = "Invalid package path '" + std::string(Case.Path) + "': " + Case.Reason;
			// Only the start is compared, as the engine may add details such as the list of valid
			// roots. substr shortens itself to the available text, so a short error fails the
			// comparison and does not throw.
			EXPECT_EQ(Error.substr(0, Prefix.size()), Prefix) << Error;
		}
		const std::string Hint = ObjectPathHint;
		// An "ends with" test. The size check has to come first because the sizes are unsigned:
		// for an error shorter than the hint, the subtraction would wrap to a huge position.
		const bool bHasHint = Error.size() >= Hint.size() && Error.compare(Error.size() - Hint.size(), Hint.size(), Hint) == 0;
		EXPECT_EQ(bHasHint, Case.bHint) << Error;

		FString InPlace = Str(Case.Path);
		EXPECT_EQ(Utf8(ValidateInPlace(InPlace)), Error);
		// After a refusal the caller still holds the exact text it passed in, not a partly
		// normalised path.
		EXPECT_EQ(Utf8(InPlace), Case.Path);
	}
}

TEST_F(PackagePathTest, TryNormalizeObjectPath)
{
	struct FCase
	{
		const char* Path;
		const char* PackagePath; // null when the path is no object path of its asset
	};
	// This step looks at the text alone and not at the root, so "/Script/Foo.Foo" succeeds here
	// although Validate refuses it. It needs a leading "/", one dot, and matching names around
	// that dot; "M_Bar.M_Bar" has the names but no root, and a "/X" after the dot spoils the
	// match.
	const FCase Cases[] = {
		{ "/Game/Foo/M_Bar.M_Bar", "/Game/Foo/M_Bar" },
		{ "/Game/Foo/M_Bar.m_BAR", "/Game/Foo/M_Bar" },
		{ "/Script/Foo.Foo", "/Script/Foo" },
		{ "/Game/Foo/M_Bar", nullptr },
		{ "/Game/Foo/M_Bar.Other", nullptr },
		{ "/Game/Foo/M_Bar.M_Bar.M_Bar", nullptr },
		{ "/Game/Foo.Bar/M_Baz", nullptr },
		{ "/Game/Foo/M_Bar.", nullptr },
		{ "/Game/Foo/.M_Bar", nullptr },
		{ ".M_Bar", nullptr },
		{ "M_Bar.M_Bar", nullptr },
		{ "/Game/Foo/M_Bar.M_Bar/X", nullptr },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FString Out = TEXT("untouched");
		EXPECT_EQ(TryNormalizeObjectPath(Str(Case.Path), Out), Case.PackagePath != nullptr);
		// A false result has to leave Out as it was, so a caller can go on with its original path.
		EXPECT_EQ(Utf8(Out), Case.PackagePath ? Case.PackagePath : "untouched");
	}
}
