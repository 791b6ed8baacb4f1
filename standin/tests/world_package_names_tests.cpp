// Long package names: the valid and refused forms, and the mapping between names and files.
#include "world_test_helpers.h"

using namespace WorldTest;

namespace
{
	// Checks the rules for long package names such as /Game/Props/Crate and their translation to
	// file paths and back. The first test runs tables of accepted and refused names against the
	// mounted roots, one of which it adds and removes itself. The second converts between names
	// and files in the fixture's project folder, and the third takes names and object paths apart
	// as text. The class adds nothing to the shared fixture and serves to group the tests.
	class PackageNames : public FWorldTest
	{
	};
}

TEST_F(PackageNames, ValidNamesNeedAMountedWritableRootAndNoForbiddenText)
{
	// Has to come before the table, because /MyPlugin/Foo is valid only while its root is mounted.
	FPackageName::RegisterMountPoint(TEXT("/MyPlugin/"), Temp.File("Plugin/Content"));
	const char* Valid[] = {"/Game/Foo", "/Game/Foo/Bar/Baz", "/Game/A/B/C/D/E/F/G/H", "/Game/My_Folder/M_Asset_01", "/Game/123/456",
		"/Game/Foo/M-Bar", "/Engine/Foo", "/Engine/Foo/Bar/Baz", "/MyPlugin/Foo"};
	for (const char* Name : Valid)
	{
		FText Reason;
		EXPECT_TRUE(FPackageName::IsValidLongPackageName(F(Name), false, &Reason)) << Name << ": " << U8(Reason.ToString());
	}
	struct FCase
	{
		const char* Name;
		FPackageName::EErrorCode Code;
	};
	// A name can break several rules, and its row fixes which one is reported: the empty name also
	// lacks a starting slash but must give the empty-path code. "/Game" is refused because it
	// names the root itself, with nothing under it.
	const FCase Refused[] = {
		{"", FPackageName::EErrorCode::PackageNameEmptyPath},
		{"Game/Foo", FPackageName::EErrorCode::LongPackageNames_PathWithNoStartingSlash},
		{"//Game/Foo", FPackageName::EErrorCode::LongPackageNames_PathWithDoubleSlash},
		{"/Game/Foo//Bar", FPackageName::EErrorCode::LongPackageNames_PathWithDoubleSlash},
		{"/Game/Foo/", FPackageName::EErrorCode::LongPackageNames_PathWithTrailingSlash},
		{"/Game/Foo Bar", FPackageName::EErrorCode::PackageNameSpacesNotAllowed},
		{"/Game/Foo&Bar", FPackageName::EErrorCode::PackageNameContainsInvalidCharacters},
		{"/Game/Foo'Bar", FPackageName::EErrorCode::PackageNameContainsInvalidCharacters},
		{"/Game/Foo,Bar", FPackageName::EErrorCode::PackageNameContainsInvalidCharacters},
		{"/Game/Foo#Bar", FPackageName::EErrorCode::PackageNameContainsInvalidCharacters},
		{"/Game/Foo/M_Bar.M_Bar", FPackageName::EErrorCode::PackageNameContainsInvalidCharacters},
		{"/Script/Foo", FPackageName::EErrorCode::PackageNamePathNotMounted},
		{"/Temp/Foo", FPackageName::EErrorCode::PackageNamePathNotMounted},
		{"/Config/Foo", FPackageName::EErrorCode::PackageNamePathNotMounted},
		{"/NotMounted/Foo", FPackageName::EErrorCode::PackageNamePathNotMounted},
		{"/Game", FPackageName::EErrorCode::PackageNamePathNotMounted},
	};
	for (const FCase& Case : Refused)
	{
		// Starts at a code that no row expects, so a call that fails without setting it is
		// noticed.
		FPackageName::EErrorCode Code = FPackageName::EErrorCode::PackageNameUnknown;
		EXPECT_FALSE(FPackageName::IsValidLongPackageName(F(Case.Name), false, &Code)) << Case.Name;
		EXPECT_EQ(Code, Case.Code) << Case.Name;
		FText Reason;
		// The overload that explains in text must give a reason for the same refusals.
		FPackageName::IsValidLongPackageName(F(Case.Name), false, &Reason);
		EXPECT_FALSE(Reason.IsEmpty()) << Case.Name;
	}
	// Read-only roots count where they are allowed.
	EXPECT_TRUE(FPackageName::IsValidLongPackageName(TEXT("/Script/Foo"), true));
	EXPECT_TRUE(FPackageName::IsValidLongPackageName(TEXT("/Temp/Untitled_1"), true));
	// Takes the same root and folder as the registration, and keeps the mount from reaching later
	// tests.
	FPackageName::UnRegisterMountPoint(TEXT("/MyPlugin/"), Temp.File("Plugin/Content"));
	// This name passed in the first table, so only the missing mount can refuse it now.
	EXPECT_FALSE(FPackageName::IsValidLongPackageName(TEXT("/MyPlugin/Foo")));
}

TEST_F(PackageNames, NamesMapToFilesUnderTheirRootsAndBack)
{
	const std::string Content = Temp.Path("Proj/Content/");
	FString Filename;
	// A package name does not tell a map from another asset, so the caller supplies the extension.
	ASSERT_TRUE(FPackageName::TryConvertLongPackageNameToFilename(TEXT("/Game/Maps/Arena"), Filename, FPackageName::GetMapPackageExtension()));
	EXPECT_EQ(U8(Filename), Content + "Maps/Arena.umap");
	EXPECT_EQ(U8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Props/Crate"), TEXT(".uasset"))), Content + "Props/Crate.uasset");
	EXPECT_FALSE(FPackageName::TryConvertLongPackageNameToFilename(TEXT("/Nowhere/Crate"), Filename));

	FString PackageName;
	// Going back drops the extension, so .uasset and .umap files both give a plain package name.
	ASSERT_TRUE(FPackageName::TryConvertFilenameToLongPackageName(F(Content + "Props/Crate.uasset"), PackageName));
	EXPECT_EQ(U8(PackageName), "/Game/Props/Crate");
	EXPECT_EQ(U8(FPackageName::FilenameToLongPackageName(F(Content + "Maps/Arena.umap"))), "/Game/Maps/Arena");
	FString Reason;
	// No mounted root contains this path, so it has no package name; the reason must quote the
	// path.
	EXPECT_FALSE(FPackageName::TryConvertFilenameToLongPackageName(TEXT("/somewhere/else/Crate.uasset"), PackageName, &Reason));
	EXPECT_NE(U8(Reason).find("/somewhere/else/Crate.uasset"), std::string::npos);

	// A package exists when either file is there.
	EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Game/Maps/Arena")));
	// The content is no real map, which shows that the existence check does not parse the file.
	OsTest::WriteBytes(Content + "Maps/Arena.umap", "{}");
	FString Found;
	EXPECT_TRUE(FPackageName::DoesPackageExist(TEXT("/Game/Maps/Arena"), &Found));
	EXPECT_EQ(U8(Found), Content + "Maps/Arena.umap");
	// The file is there, but this is an object path and not a package name.
	EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Game/Maps/Arena.Arena")));
}

TEST_F(PackageNames, NameParts)
{
	EXPECT_EQ(U8(FPackageName::GetShortName(TEXT("/Game/Props/Crate"))), "Crate");
	EXPECT_EQ(U8(FPackageName::GetLongPackagePath(TEXT("/Game/Props/Crate"))), "/Game/Props");
	// The cut is at the first dot; cutting at the last would leave
	// "/Game/Maps/A.A:PersistentLevel".
	EXPECT_EQ(U8(FPackageName::ObjectPathToPackageName(TEXT("/Game/Maps/A.A:PersistentLevel.Hero"))), "/Game/Maps/A");
	EXPECT_EQ(U8(FPackageName::ObjectPathToObjectName(TEXT("/Game/Maps/A.A:PersistentLevel"))), "A:PersistentLevel");
	EXPECT_EQ(U8(FPackageName::ExportTextPathToObjectPath(TEXT("StaticMesh'/Game/Props/Crate.Crate'"))), "/Game/Props/Crate.Crate");
	// A path without a class and quotes comes back unchanged, so both forms can be passed.
	EXPECT_EQ(U8(FPackageName::ExportTextPathToObjectPath(TEXT("/Game/Props/Crate.Crate"))), "/Game/Props/Crate.Crate");
	// The mount point comes back without its slashes.
	EXPECT_EQ(FPackageName::GetPackageMountPoint(TEXT("/Game/Props/Crate")), FName(TEXT("Game")));
	EXPECT_TRUE(FPackageName::IsShortPackageName(TEXT("Crate")));
	EXPECT_FALSE(FPackageName::IsShortPackageName(TEXT("/Game/Crate")));
}
