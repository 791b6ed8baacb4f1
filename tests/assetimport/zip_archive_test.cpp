// The zip directory check that runs before any tool, extraction through the fake tar.exe and PowerShell,
// and the recursive file listing.
#include "ImportTestSupport.h"
#include "TessaronZipArchive.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	// Copies by length and not up to a terminator, because zip data contains zero bytes.
	TArray<uint8> Bytes(const std::string& Text)
	{
		TArray<uint8> Out;
		Out.Append(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
		return Out;
	}

	// Folds the verdict and the message into one string: empty means accepted. A refusal therefore
	// has to come with a message, or the tests would take it for a pass.
	FString CheckBytes(const std::string& Zip)
	{
		FString Error;
		const TArray<uint8> Data = Bytes(Zip);
		return TessaronZipDirectory::CheckArchiveBytes(Data, Error) ? FString() : Error;
	}
}

TEST(ZipEntryCheck, RefusesNamesThatLeaveTheFolder)
{
	struct FCase
	{
		const char* Name;
		const char* Reason; // empty: accepted
	};
	// Two dots count only as a whole path segment: "..hidden" and "b..c" pass while "a/.." does
	// not. The backslash separates segments just like the slash. "c:x.png" is refused without a
	// slash after the colon because Windows resolves it against the current folder of that drive.
	const FCase Cases[] = {
		{ "Crate/Crate.glb", "" },
		{ "Crate/", "" },
		{ "..hidden/a.png", "" },
		{ "a/b..c/d.png", "" },
		{ "../x", "climbs out" },
		{ "a/../../x", "climbs out" },
		{ "a\\..\\x", "climbs out" },
		{ "a/..", "climbs out" },
		{ "/etc/passwd", "absolute name" },
		{ "\\Windows\\x.dll", "absolute name" },
		{ "C:/x.png", "drive letter" },
		{ "c:x.png", "drive letter" },
		{ "a\"b.png", "double quote" },
		{ "", "no name" },
	};
	for (const FCase& Case : Cases)
	{
		// Only the name is set, so the verdict cannot come from a size or a link attribute.
		TessaronZipDirectory::FEntry Entry;
		Entry.Name = Str(Case.Name);
		const std::string Reason = Utf8(TessaronZipDirectory::CheckEntry(Entry));
		if (*Case.Reason == 0)
		{
			EXPECT_EQ(Reason, "") << Case.Name;
		}
		else
		{
			EXPECT_NE(Reason.find(Case.Reason), std::string::npos) << Case.Name << " -> " << Reason;
		}
	}
}

TEST(ZipDirectory, ReadsEntriesBehindPrefixAndComment)
{
	// The 9-character comment moves the end record away from the end of the file: its signature
	// starts 22 + 9 = 31 bytes before the end, so the reader has to search backwards for it. The
	// 100 bytes in front keep the first entry from starting at offset 0.
	const std::string Zip = ZipFixture::Make({ { "a.txt", "hello" }, { "dir/", "" }, { "dir/b.png", "png" } },
		std::string(100, 'S'), "a comment");
	TArray<TessaronZipDirectory::FEntry> Entries;
	FString Error;
	const TArray<uint8> Data = Bytes(Zip);
	// Serves ranges of the array the way a file reader would. It replaces what Out held, and the
	// data is captured by reference, so the array has to outlive the calls.
	auto Read = [&Data](int64 Offset, int64 Length, TArray<uint8>& Out)
	{
		// Offsets come from the archive itself, so a range outside the data must return false and
		// not touch memory beyond the array.
		if (Offset < 0 || Length < 0 || Offset + Length > Data.Num())
		{
			return false;
		}
		Out.Reset();
		Out.Append(Data.GetData() + Offset, static_cast<int32>(Length));
		return true;
	};
	ASSERT_TRUE(TessaronZipDirectory::ReadEntries(Data.Num(), Read, Entries, Error)) << Utf8(Error);
	ASSERT_EQ(Entries.Num(), 3);
	EXPECT_EQ(Utf8(Entries[0].Name), "a.txt");
	// The length of "hello".
	EXPECT_EQ(Entries[0].UnpackedSize, 5u);
	EXPECT_TRUE(Entries[1].bIsDirectory);
	EXPECT_EQ(Utf8(Entries[2].Name), "dir/b.png");
}

TEST(ZipDirectory, RefusesLinksSizesAndDamage)
{
	// An archive stores a symbolic link's target as the entry's data, here "/etc".
	ZipFixture::FEntry Link { "link", "/etc" };
	Link.bUnixLink = true;
	std::vector<ZipFixture::FEntry> Huge;
	// Each entry holds one byte but declares 0xF0000000, or 3.75 GiB, and the three together 11.25
	// GiB. Each size fits in 32 bits while the sum does not, so the total needs a wider type.
	for (int Index = 0; Index < 3; ++Index)
	{
		ZipFixture::FEntry Entry { "big" + std::to_string(Index) + ".bin", "x" };
		Entry.DeclaredSize = 0xF0000000u;
		Huge.push_back(Entry);
	}
	// Nothing is cut off, the length stays the same. An end record without a comment takes 22
	// bytes, and the single directory record 46 plus 5 for "a.txt", which is 51. Going back 22 +
	// 51 from the end lands on the first byte of that record's signature.
	std::string Truncated = ZipFixture::Make({ { "a.txt", "hello" } });
	// Keep the end record but break the directory signature in front of it.
	Truncated[Truncated.size() - 22 - 51] ^= 0x55;

	struct FCase
	{
		std::string Zip;
		const char* Expected;
	};
	// The long text has room for an end record but contains none, while "PK" is shorter than the
	// 22 bytes such a record needs. Both must give the same message.
	const FCase Cases[] = {
		{ ZipFixture::Make({ { "ok.txt", "x" }, Link }), "zip entry 'link' refused: it is a symbolic link" },
		{ ZipFixture::Make({ { "ok.txt", "x" }, { "../x", "evil" } }), "zip entry '../x' refused" },
		{ ZipFixture::Make(Huge), "unpacks to more than" },
		{ "not a zip at all, just text that is long enough", "not a zip archive" },
		{ "PK", "not a zip archive" },
		{ Truncated, "central directory is damaged" },
	};
	for (const FCase& Case : Cases)
	{
		const std::string Error = Utf8(CheckBytes(Case.Zip));
		EXPECT_NE(Error.find(Case.Expected), std::string::npos) << Error;
	}
	// The counterpart to the refusals: an ordinary archive passes with no message.
	EXPECT_EQ(Utf8(CheckBytes(ZipFixture::Make({ { "a/b.png", "x" } }))), "");
}

TEST(ZipDirectory, LocalHeadersMustAgreeWithTheDirectory)
{
	// A tool that reads local headers (from the start of the file, or to check them) must meet exactly the
	// entries the directory check passed.
	auto Renamed = [](const char* Listed, const char* Local)
	{
		ZipFixture::FEntry Entry { Listed, "data" };
		Entry.LocalName = Local;
		return Entry;
	};
	// Writes the entry's local header and data but leaves it out of the central directory.
	auto Unlisted = [](const char* Name)
	{
		ZipFixture::FEntry Entry { Name, "escaped" };
		Entry.bUnlisted = true;
		return Entry;
	};
	// The default of -1 leaves the descriptor matching the data. It lies outside the range of a
	// 32-bit CRC, so it cannot be confused with a real one, and the parameter is 64 bits wide for
	// that reason.
	auto Described = [](const char* Name, int64_t Crc = -1)
	{
		ZipFixture::FEntry Entry { Name, "streamed bytes" };
		Entry.bDescriptor = true;
		Entry.DescriptorCrc = Crc;
		return Entry;
	};
	ZipFixture::FEntry Resized { "a.png", "png" };
	// The data is 3 bytes long, so the local header contradicts the directory.
	Resized.LocalSize = 1;
	ZipFixture::FEntry Shared { "b.png", "" };
	// The directory lists b.png but points it at the header of the entry before it, a.png.
	Shared.bSharesPreviousHeader = true;
	// Only the first 40 bytes are used below: a 30-byte local header, the 4 bytes of "../x" and 6
	// of the 7 data bytes. That is a complete header with its name but without a directory of its
	// own.
	const std::string HiddenStub = ZipFixture::Make({ { "../x", "escaped" } });

	struct FCase
	{
		const char* Name;
		std::string Zip;
		const char* Expected; // empty: accepted
	};
	// The listed entries have to fill the space from the first header to the directory without gap
	// or overlap. A gap between two entries is blamed on the one after it, a gap at the end on the
	// directory. Data in front of the archive is accepted as long as it hides no entry; the word
	// "stub" there keeps the hidden header off offset 0.
	const FCase Cases[] = {
		{ "entries one after the other", ZipFixture::Make({ { "a.png", "png" }, { "dir/", "" }, { "dir/b.png", "png" } }), "" },
		{ "data descriptors after the data", ZipFixture::Make({ Described("a.png"), Described("b.png") }), "" },
		{ "a stub in front", ZipFixture::Make({ { "a.png", "png" } }, std::string(300, 'M')), "" },
		{ "an empty archive", ZipFixture::Make({}), "" },
		{ "ZIP64 end records whose values fit", ZipFixture::Make({ { "a.png", "png" }, { "b.png", "png" } }, std::string(), std::string(), true), "" },
		{ "local name climbs out", ZipFixture::Make({ Renamed("ok.png", "../evil.png") }),
			"zip entry 'ok.png' refused: its local header names another file than the central directory" },
		{ "local name of another length", ZipFixture::Make({ Renamed("a.png", "a.pngx") }), "names another file" },
		{ "local size differs", ZipFixture::Make({ Resized }), "zip entry 'a.png' refused: its local header disagrees with the central directory on its size" },
		{ "unlisted entry between two", ZipFixture::Make({ { "a.png", "png" }, Unlisted("../x"), { "b.png", "png" } }),
			"zip entry 'b.png' refused: data the central directory does not list lies in front of it" },
		{ "unlisted entry at the end", ZipFixture::Make({ { "a.png", "png" }, Unlisted("../x") }),
			"data the central directory does not list lies between the last entry and the directory" },
		{ "only an unlisted entry", ZipFixture::Make({ Unlisted("../x") }), "lies between the last entry and the directory" },
		{ "two listed entries share one header", ZipFixture::Make({ { "a.png", "png" }, Shared }), "zip entry 'b.png' refused: its data overlaps" },
		{ "descriptor disagrees", ZipFixture::Make({ Described("a.png", 7) }), "zip entry 'a.png' refused: the data descriptor after it disagrees" },
		{ "stub hides an entry", ZipFixture::Make({ { "a.png", "png" } }, "stub" + HiddenStub.substr(0, 40)),
			"the data in front of the archive holds a zip entry the central directory does not list" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Error = Utf8(CheckBytes(Case.Zip));
		if (*Case.Expected == 0)
		{
			EXPECT_EQ(Error, "");
		}
		else
		{
			EXPECT_NE(Error.find(Case.Expected), std::string::npos) << Error;
		}
	}
}

class ZipExtraction : public ::testing::Test
{
protected:
	// Fails and does not skip when the tool is missing, so an incomplete machine cannot pass for a
	// good run.
	void SetUp() override
	{
		ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools (scripts/install-deps)";
	}

	// Hands back both results of one extraction: the success flag through bOk, the message as the
	// return value.
	FString Extract(const fs::path& Zip, const fs::path& Destination, bool& bOk)
	{
		FString Error;
		bOk = ExtractZipArchive(Str(Zip.string()), Str(Destination.string()), Error);
		return Error;
	}

	// gtest builds a new fixture object for each test, so no test sees another's files.
	FScratch Scratch;
};

TEST_F(ZipExtraction, ArchivesTheToolsWriteAreAccepted)
{
	// Real writers' archives pass the local-header check: bsdtar streams its entries with data descriptors
	// (sizes after the data), stored or deflated, with folders and an empty file.
	const fs::path Source = Scratch.Root / "src";
	// 4000 equal characters shrink a lot when deflated, so the packed and unpacked sizes in the
	// default archive differ clearly.
	WriteText(Source / "a.txt", std::string(4000, 'a'));
	WriteText(Source / "dir" / "b.bin", "0123456789");
	WriteText(Source / "empty.bin", "");
	for (const char* Options : { "", "--options zip:compression=store" })
	{
		SCOPED_TRACE(Options);
		// An empty option string means the default run and is named deflate.
		const fs::path Zip = Scratch.Root / (std::string(*Options ? "store" : "deflate") + ".zip");
		// With -C and "." the entry names stay relative to the source folder; absolute names would
		// be refused by the check. The single quotes keep each path one argument for the shell.
		const std::string Command = std::string("bsdtar --format zip ") + Options + " -cf '" + Zip.string() + "' -C '" + Source.string() + "' .";
		ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
		FString Error;
		EXPECT_TRUE(TessaronZipDirectory::CheckArchiveFile(Str(Zip.string()), Error)) << Utf8(Error);
	}
}

TEST_F(ZipExtraction, TarUnpacksIntoANewFolderAndPowerShellIsNotStarted)
{
	// The log holds one line for each argument and an empty line after each call. The test
	// compares the whole text, which also shows that no second tool ran.
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	const fs::path Zip = Scratch.Root / "with blank" / "pack.zip";
	fs::create_directories(Zip.parent_path());
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "Meshes/crate.obj", "o crate\n" }, { "readme.txt", "hi" } }));
	// Neither of these two folders exists yet, so the extraction has to create them.
	const fs::path Out = Scratch.Root / "out" / "deep";
	bool bOk = false;
	const std::string Error = Utf8(Extract(Zip, Out, bOk));
	ASSERT_TRUE(bOk) << Error;
	EXPECT_EQ(ReadText(Out / "Meshes" / "crate.obj"), "o crate\n");
	// The blank stays inside one argument: the path reached tar.exe whole.
	EXPECT_EQ(Tools.Calls(), "tar.exe\n-xf\n" + Zip.string() + "\n-C\n" + Out.string() + "\n\n");
}

TEST_F(ZipExtraction, PowerShellTakesOverWhenTarFailsWithQuotesDoubled)
{
	// PowerShell ends a '…' literal at the typographic single quotes as well as at '.
	struct FCase
	{
		std::string Folder;
		std::string QuotedFolder;
	};
	const std::vector<FCase> Cases = {
		{ "it's", "it''s" },
		{ "it\u2019s", "it\u2019\u2019s" },
		{ "it\u2018s", "it\u2018\u2018s" },
		{ "it\u201as", "it\u201a\u201as" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Folder);
		// A log of its own for each case, so that Calls returns nothing from the case before.
		FFakeWindowsTools Tools(Scratch.Root / (Case.QuotedFolder + "-calls.log"));
		// Makes tar.exe fail on a good archive, which leaves PowerShell to do the unpacking.
		setenv("DRAVIK_FAKE_TAR_EXIT", "1", 1);
		const fs::path Zip = Scratch.Root / Case.Folder / "pack.zip";
		fs::create_directories(Zip.parent_path());
		ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "a.png", "png" } }));
		// Inside the same folder as the archive, so the source and the destination both contain
		// the quote that has to be doubled.
		const fs::path Out = Scratch.Root / Case.Folder / "out";
		bool bOk = false;
		const std::string Error = Utf8(Extract(Zip, Out, bOk));
		ASSERT_TRUE(bOk) << Error;
		EXPECT_EQ(ReadText(Out / "a.png"), "png");
		const std::string Calls = Tools.Calls();
		// The expected path is built from the folder name with its quote already doubled. This
		// works only while the scratch root itself contains no quote.
		const std::string Quoted = (Scratch.Root / Case.QuotedFolder / "pack.zip").string();
		const std::string QuotedOut = (Scratch.Root / Case.QuotedFolder / "out").string();
		// -LiteralPath matters because -Path would read characters such as [ and ] in a folder
		// name as wildcards.
		EXPECT_NE(Calls.find("powershell.exe\n-NoProfile\n-NonInteractive\n-Command\nExpand-Archive -LiteralPath '" + Quoted
					  + "' -DestinationPath '" + QuotedOut + "' -Force\n"),
			std::string::npos)
			<< Calls;
		EXPECT_EQ(Calls.rfind("tar.exe\n", 0), 0u) << "tar.exe is tried first";
	}
}

TEST_F(ZipExtraction, EveryToolFailingIsListedInOrder)
{
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	const fs::path Zip = Scratch.Root / "corrupt.zip";
	ZipFixture::FEntry Broken { "a.png", "png" };
	// The directory check does not catch a wrong checksum, so the archive gets past it and both
	// tools run and fail by themselves.
	Broken.bBadCrc = true;
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ Broken }));
	bool bOk = false;
	const std::string Error = Utf8(Extract(Zip, Scratch.Root / "out", bOk));
	EXPECT_FALSE(bOk);
	// Stops before the exit code, which in this first run is the tool's own choice.
	const std::string TarLine = std::string("Every zip extractor failed:\n  ") + DRAVIK_FAKE_WINDOWS_DIR + "/System32/tar.exe: exit=";
	EXPECT_EQ(Error.rfind(TarLine, 0), 0u) << Error;
	EXPECT_NE(Error.find("\n  powershell.exe: exit="), std::string::npos) << Error;
	EXPECT_LT(Error.find("tar.exe"), Error.find("powershell.exe"));

	// A tool's output enters the message cut to 300 characters.
	setenv("DRAVIK_FAKE_TAR_EXIT", "1", 1);
	// Differs from the code forced on tar.exe, so a mix-up between the two lines of the message
	// would show.
	setenv("DRAVIK_FAKE_POWERSHELL_EXIT", "7", 1);
	const std::string Forced = Utf8(Extract(Zip, Scratch.Root / "out", bOk));
	EXPECT_NE(Forced.find("tar.exe: exit=1 tar.exe: Error opening archive"), std::string::npos) << Forced;
	EXPECT_NE(Forced.find("powershell.exe: exit=7 Expand-Archive :"), std::string::npos) << Forced;
}

TEST_F(ZipExtraction, WithoutSystemRootTarIsLookedForUnderCWindows)
{
	FFakeWindowsTools Tools(Scratch.Root / "calls.log", /*bSetSystemRoot*/ false);
	// PowerShell must fail as well: if it unpacked the archive, the extraction would succeed and
	// there would be no message about tar.exe to look at.
	setenv("DRAVIK_FAKE_POWERSHELL_EXIT", "5", 1);
	const fs::path Zip = Scratch.Root / "a.zip";
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "a.png", "png" } }));
	bool bOk = false;
	const std::string Error = Utf8(Extract(Zip, Scratch.Root / "out", bOk));
	EXPECT_FALSE(bOk);
	// The default folder does not exist on the test machine, so tar.exe is reported as not
	// launched and not with an exit code.
	EXPECT_NE(Error.find("\n  C:\\Windows/System32/tar.exe: could not launch\n  powershell.exe: exit=5"), std::string::npos) << Error;
}

TEST_F(ZipExtraction, UnsafeArchivesNeverReachATool)
{
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	const fs::path Zip = Scratch.Root / "evil.zip";
	// The harmless entry comes first, which shows that one bad entry refuses the whole archive
	// before anything is unpacked.
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "ok.png", "png" }, { "../x", "escaped" } }));
	bool bOk = false;
	const std::string Error = Utf8(Extract(Zip, Scratch.Root / "out", bOk));
	EXPECT_FALSE(bOk);
	EXPECT_NE(Error.find("zip entry '../x' refused"), std::string::npos) << Error;
	EXPECT_EQ(Tools.Calls(), "");
	// From the destination "out", the name "../x" would land here.
	EXPECT_FALSE(fs::exists(Scratch.Root / "x"));

	// Local headers that name other files than the directory never reach a tool either.
	ZipFixture::FEntry Disguised { "ok.png", "escaped" };
	Disguised.LocalName = "../x";
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ Disguised }));
	EXPECT_NE(Utf8(Extract(Zip, Scratch.Root / "out", bOk)).find("zip entry 'ok.png' refused: its local header names another file"), std::string::npos);
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Tools.Calls(), "");

	// Here the quote is in the archive's own path and its content is harmless, so the path must be
	// checked apart from the entry names.
	const fs::path Quoted = Scratch.Root / "a\"b.zip";
	ZipFixture::Write(Quoted.string(), ZipFixture::Make({ { "ok.png", "png" } }));
	EXPECT_NE(Utf8(Extract(Quoted, Scratch.Root / "out", bOk)).find("double quote"), std::string::npos);
	EXPECT_FALSE(bOk);
	EXPECT_EQ(Tools.Calls(), "");
}

namespace
{
	// The archives of the extra-field table: each one's single entry is checked as "ok/a.png".
	struct FExtraFieldCase
	{
		const char* Name;
		ZipFixture::FEntry Entry;
		const char* Refusal; // empty: accepted
	};

	// Shared by two tests: one runs the check alone, the other the whole extraction with a real
	// tool behind it. Both have to reach the same verdict for each row.
	std::vector<FExtraFieldCase> ExtraFieldCases()
	{
		const std::string Target = "/etc/hostname";
		// With bTarget set, the data is a link target, so a tool that obeyed the field would
		// really create a link. The entry copies Target, so the returned rows do not depend on the
		// local string.
		auto With = [&Target](std::string Local, std::string Central, bool bTarget = false)
		{
			ZipFixture::FEntry Entry { "ok/a.png", bTarget ? Target : std::string("png") };
			Entry.LocalExtra = std::move(Local);
			Entry.CentralExtra = std::move(Central);
			return Entry;
		};
		ZipFixture::FEntry Mismatch { "ok/a.png", "png" };
		Mismatch.LocalName = "ok/b.png";
		ZipFixture::FEntry Link { "ok/a.png", Target };
		Link.bUnixLink = true;
		// The field carries a checksum of the name it replaces, and a reader ignores it if that
		// does not match. It is therefore built for "ok/a.png", the name the entry really has.
		const std::string Renaming = ZipFixture::UnicodePathExtra("ok/a.png", "renamed/b.png");
		// Each field is tried in the local header and in the directory, since a tool may read
		// either. Two rows put a harmless timestamp in front, so the check has to walk the whole
		// extra block and not stop at its first field.
		return {
			{ "plain", With("", ""), "" },
			{ "timestamps", With(ZipFixture::TimestampExtra(), ZipFixture::TimestampExtra()), "" },
			{ "xl field in the local header", With(ZipFixture::TimestampExtra() + ZipFixture::XlExtra(0120777), "", true),
				"zip entry 'ok/a.png' refused: its local header carries extra field 0x6c78 (file attributes), which would give it another name or type" },
			{ "xl field in the directory", With("", ZipFixture::XlExtra(0120777), true),
				"zip entry 'ok/a.png' refused: it carries extra field 0x6c78 (file attributes)" },
			{ "Unicode path in the local header", With(Renaming, ""),
				"zip entry 'ok/a.png' refused: its local header carries extra field 0x7075 (a Unicode path)" },
			{ "Unicode path in the directory", With("", ZipFixture::TimestampExtra() + Renaming),
				"zip entry 'ok/a.png' refused: it carries extra field 0x7075 (a Unicode path)" },
			{ "local name differs", Mismatch, "zip entry 'ok/a.png' refused: its local header names another file than the central directory" },
			{ "link attribute", Link, "zip entry 'ok/a.png' refused: it is a symbolic link" },
		};
	}
}

TEST(ZipDirectory, ExtraFieldsThatRenameOrRetypeAnEntryAreRefused)
{
	for (const FExtraFieldCase& Case : ExtraFieldCases())
	{
		SCOPED_TRACE(Case.Name);
		const std::string Error = Utf8(CheckBytes(ZipFixture::Make({ Case.Entry })));
		if (*Case.Refusal == 0)
		{
			EXPECT_EQ(Error, "");
		}
		else
		{
			EXPECT_NE(Error.find(Case.Refusal), std::string::npos) << Error;
		}
	}
}

TEST_F(ZipExtraction, OnlyTheCheckedEntriesAreUnpackedAsPlainFiles)
{
	// bsdtar (Windows' tar.exe) obeys these fields: unchecked, they left ok/a.png as a link to a file outside
	// the project, or wrote renamed/b.png in place of the checked ok/a.png.
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	// Numbers the archives and output folders, so that a file left by one case cannot satisfy or
	// spoil the next.
	int Index = 0;
	for (const FExtraFieldCase& Case : ExtraFieldCases())
	{
		SCOPED_TRACE(Case.Name);
		const fs::path Zip = Scratch.Root / ("case" + std::to_string(Index) + ".zip");
		const fs::path Out = Scratch.Root / ("out" + std::to_string(Index));
		++Index;
		ZipFixture::Write(Zip.string(), ZipFixture::Make({ Case.Entry }));
		bool bOk = false;
		const std::string Error = Utf8(Extract(Zip, Out, bOk));
		if (*Case.Refusal == 0)
		{
			ASSERT_TRUE(bOk) << Error;
			EXPECT_EQ(ReadText(Out / "ok" / "a.png"), "png");
			continue;
		}
		EXPECT_FALSE(bOk);
		EXPECT_NE(Error.find(Case.Refusal), std::string::npos) << Error;
		// is_symlink looks at the link itself and is also false when nothing is there. exists
		// would follow a link and miss one whose target is gone.
		EXPECT_FALSE(fs::is_symlink(Out / "ok" / "a.png"));
		EXPECT_FALSE(fs::exists(Out / "renamed"));
	}
}

TEST_F(ZipExtraction, WhatTheToolWritesMustBeTheCheckedNames)
{
	// A name in no stated encoding: the check reads it as UTF-8 (one replacement character) while the tool
	// writes its raw bytes, so the checked name is not what lands on disk and nothing may be imported.
	FFakeWindowsTools Tools(Scratch.Root / "calls.log");
	// The byte 0x81 cannot start a character in UTF-8. The escape ends at the dot, which is not a
	// hexadecimal digit.
	ZipFixture::FEntry Raw { "ok/\x81.png", "png" };
	Raw.bNotUtf8 = true;
	const fs::path Zip = Scratch.Root / "raw.zip";
	// The first entry is unpacked correctly, yet one name that does not match has to fail the
	// whole extraction.
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "ok/a.png", "png" }, Raw }));
	const fs::path Out = Scratch.Root / "out";
	WriteText(Out / "earlier.txt", "kept");
	bool bOk = false;
	const std::string Error = Utf8(Extract(Zip, Out, bOk));
	EXPECT_FALSE(bOk);
	EXPECT_NE(Error.find("Refused what was unpacked from"), std::string::npos) << Error;
	EXPECT_NE(Error.find("is not where it was checked after unpacking"), std::string::npos) << Error;
	// The tool did run: this refusal comes from comparing the files afterwards, not from the check
	// beforehand.
	EXPECT_NE(Tools.Calls(), "");

	// What the folder held before is not the archive's doing: a second, plain archive into it is accepted.
	ZipFixture::Write(Zip.string(), ZipFixture::Make({ { "ok/b.png", "png" } }));
	// Goes into the same folder, where earlier.txt is listed by no archive. The comparison must
	// neither refuse it nor remove it.
	const std::string Second = Utf8(Extract(Zip, Out, bOk));
	EXPECT_TRUE(bOk) << Second;
	EXPECT_EQ(ReadText(Out / "earlier.txt"), "kept");
}

TEST(CollectFiles, ListsEveryFileAndFollowsNoLink)
{
	FScratch Scratch;
	const fs::path Root = Scratch.Root / "walk";
	WriteText(Root / "a.png", "a");
	WriteText(Root / "sub" / "deeper" / "b.obj", "b");
	WriteText(Scratch.Root / "outside" / "secret.png", "s");
	// One link to a folder and one to a file: neither the links nor what they point to may be
	// listed.
	fs::create_directory_symlink(Scratch.Root / "outside", Root / "linked-dir");
	fs::create_symlink(Scratch.Root / "outside" / "secret.png", Root / "linked.png");

	TArray<FString> Files;
	// The function has to replace the array's content, not append to it.
	Files.Add(TEXT("stale"));
	CollectFilesRecursive(Str(Root.string()), Files);
	std::vector<std::string> Names;
	for (const FString& File : Files)
	{
		Names.push_back(Utf8(File));
	}
	// Directory iteration has no fixed order, so the names are sorted before they are compared.
	std::sort(Names.begin(), Names.end());
	EXPECT_EQ(Names, (std::vector<std::string> { (Root / "a.png").string(), (Root / "sub" / "deeper" / "b.obj").string() }));

	// Files still holds the two names from the first call. A missing folder has to leave it empty.
	CollectFilesRecursive(Str((Scratch.Root / "missing").string()), Files);
	EXPECT_EQ(Files.Num(), 0);
}
