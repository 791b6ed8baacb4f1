// TessaronOwnedFiles: writes, deletes and listings in the folders the plug-in owns inside a project follow the
// user's linked folders on the way, never write through a link at a written file's own name, and never replace or
// delete anything but a regular file (a link goes as a link).
#include "CoreFilesTestUtils.h"
#include "DiskFaults.h"

#include "TessaronOwnedFiles.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace CoreFilesTest;
using TessaronOwnedFiles::EKind;
using TessaronOwnedFiles::EWrite;

namespace
{
	// Every test works on two sibling folders below Root: Project, which is passed to the helper
	// as the project root, and Outside, which holds one file of the user's. Tests that plant links
	// aim them at Outside, so a followed link shows up as a changed Outside tree.
	class OwnedFilesTest : public FCoreFilesTest
	{
	protected:
		// Paths are built only after the base set-up has run, since they start from Root. Only
		// Project is made explicitly; the folder Outside comes into being with the file written
		// into it.
		void SetUp() override
		{
			FCoreFilesTest::SetUp();
			Project = Root / "proj";
			Outside = Root / "outside";
			fs::create_directories(Project);
			WriteBytes(Outside / "Mine.py", "the user's own file\n");
		}

		FString P(const fs::path& Path) const { return Str(Path.string()); }
		FString ProjectRoot() const { return P(Project); }

		// Everything below Outside, with contents: what must stay as it was.
		std::map<std::string, std::string> OutsideTree() const
		{
			std::map<std::string, std::string> Tree;
			// The iterator does not descend into linked folders by default, so the snapshot stays
			// within Outside itself.
			for (const auto& Entry : fs::recursive_directory_iterator(Outside))
			{
				// Keys are relative paths and folders get a marker as their value, so comparing
				// two snapshots with == finds an added or removed entry, an empty folder included,
				// as well as changed contents.
				Tree[fs::relative(Entry.path(), Outside).string()] = Entry.is_regular_file() ? ReadBytes(Entry.path()) : std::string("<folder>");
			}
			return Tree;
		}

		fs::path Project;
		fs::path Outside;
	};

	// Takes the length from Num() because the array carries no terminator, and so that a zero byte
	// in the data would not cut the comparison short.
	std::string Bytes(const TArray<uint8>& Data)
	{
		return std::string(reinterpret_cast<const char*>(Data.GetData()), size_t(Data.Num()));
	}
}

// Runs the write against each kind of thing that can already be at the name. CreateNew needs the
// name free, CreateOrReplace also takes a regular file, and CreateOrReplaceLink takes a link too,
// by replacing the link itself. A FIFO is refused even in that last mode, so it widens the rule
// for links alone.
TEST_F(OwnedFilesTest, WhatIsAtTheNameDecidesTheWrite)
{
	struct FCase
	{
		const char* Name;
		// Puts something at Project/Saved/x.txt.
		std::function<void(const fs::path& At)> Prepare;
		EWrite Mode;
		bool bWritten;
	};
	const FCase Cases[] = {
		{"nothing there, create", [](const fs::path&) {}, EWrite::CreateNew, true},
		{"nothing there, replace", [](const fs::path&) {}, EWrite::CreateOrReplace, true},
		{"a regular file, replace", [](const fs::path& At) { WriteBytes(At, "old"); }, EWrite::CreateOrReplace, true},
		{"a regular file, create", [](const fs::path& At) { WriteBytes(At, "old"); }, EWrite::CreateNew, false},
		{"a link to an outside file", [this](const fs::path& At) { fs::create_symlink(Outside / "Mine.py", At); }, EWrite::CreateOrReplace, false},
		{"a link to an outside file, create", [this](const fs::path& At) { fs::create_symlink(Outside / "Mine.py", At); }, EWrite::CreateNew, false},
		{"a link to nothing", [this](const fs::path& At) { fs::create_symlink(Outside / "new.txt", At); }, EWrite::CreateOrReplace, false},
		{"a link to nothing, create", [this](const fs::path& At) { fs::create_symlink(Outside / "new.txt", At); }, EWrite::CreateNew, false},
		{"a link to an outside file, the link replaced", [this](const fs::path& At) { fs::create_symlink(Outside / "Mine.py", At); }, EWrite::CreateOrReplaceLink, true},
		{"a link to nothing, the link replaced", [this](const fs::path& At) { fs::create_symlink(Outside / "new.txt", At); }, EWrite::CreateOrReplaceLink, true},
		{"a FIFO, links only replaced", [](const fs::path& At) { ASSERT_EQ(::mkfifo(At.c_str(), 0600), 0); }, EWrite::CreateOrReplaceLink, false},
		{"a FIFO", [](const fs::path& At) { ASSERT_EQ(::mkfifo(At.c_str(), 0600), 0); }, EWrite::CreateOrReplace, false},
		{"a folder", [](const fs::path& At) { fs::create_directories(At); }, EWrite::CreateOrReplace, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each case starts from an empty folder. This also clears a FIFO, folder or link left by
		// the case before; remove_all takes away a link without touching its target.
		fs::remove_all(Project / "Saved");
		fs::create_directories(Project / "Saved");
		const fs::path At = Project / "Saved" / "x.txt";
		Case.Prepare(At);
		// symlink_status looks at the entry itself. With plain status, a link to Outside/new.txt,
		// which does not exist, would read as nothing there, and the comparison after the write
		// would lose its meaning.
		const fs::file_type Before = fs::symlink_status(At).type();
		const auto OutsideBefore = OutsideTree();

		FString Error;
		const bool bWritten = TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("new"), false, Case.Mode, Error);
		EXPECT_EQ(bWritten, Case.bWritten) << Utf8(Error);
		EXPECT_EQ(OutsideTree(), OutsideBefore) << "nothing outside the project changed";
		if (Case.bWritten)
		{
			// Checked without following links: if x.txt were still a link to a file holding "new",
			// the content check alone would pass.
			EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(At)));
			EXPECT_EQ(ReadBytes(At), "new");
		}
		else
		{
			EXPECT_FALSE(Error.IsEmpty());
			// Only links have their message text checked; for a regular file, FIFO or folder it is
			// enough that some error is given.
			if (Before == fs::file_type::symlink)
			{
				// The refusal names the link and says what to do about it.
				EXPECT_NE(Utf8(Error).find("'" + At.string() + "' is a symbolic link"), std::string::npos) << Utf8(Error);
				EXPECT_NE(Utf8(Error).find("remove the link"), std::string::npos) << Utf8(Error);
			}
			EXPECT_EQ(fs::symlink_status(At).type(), Before) << "what was there stays";
		}
		// The entry x.txt accounts for one name at most, so a second name would be a leftover
		// temporary file. Using symlink_status counts a link to nothing as present, which plain
		// exists on the path would not.
		EXPECT_EQ(FileNames(Project / "Saved").size(), fs::exists(fs::symlink_status(At)) ? 1u : 0u) << "no temporary file is left";
	}
}

// A replacement is written to a temporary file that then takes the name, so the old file's mode
// does not carry over by itself. Without that step a private 0600 file could end up readable by
// others.
TEST_F(OwnedFilesTest, AReplacedFileKeepsItsRights)
{
	const fs::path At = Project / "Saved" / "tokens.json";
	WriteBytes(At, "{}");
	// The mode is set with chmod because the one given at creation depends on the process's umask.
	ASSERT_EQ(::chmod(At.c_str(), 0600), 0);
	FString Error;
	ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("{\"a\":1}"), false, EWrite::CreateOrReplace, Error)) << Utf8(Error);
	struct stat Stat;
	ASSERT_EQ(::stat(At.c_str(), &Stat), 0);
	// st_mode also holds the file type, so the mask keeps only the permission bits: 0100600 &
	// 07777 gives 0600.
	EXPECT_EQ(Stat.st_mode & 07777, 0600u);
}

// A name the file system takes (up to 255 bytes) is written and replaced, whatever its characters: the helper's
// own temporary file beside it must not need a longer name.
TEST_F(OwnedFilesTest, ANameAtTheFileSystemsLimitIsWritten)
{
	// std::string's own fill constructor repeats a single char, while these names repeat
	// characters of three or four bytes.
	auto Repeat = [](const std::string& Piece, size_t Count)
	{
		std::string Text;
		for (size_t Index = 0; Index < Count; ++Index)
		{
			Text += Piece;
		}
		return Text;
	};
	struct FCase
	{
		const char* Name;
		std::string FileName;
	};
	// The byte counts are 246 + 4 = 250, 84 * 3 = 252 and 63 * 4 = 252, all within 255. The
	// leading dot and ".tmp" of a temporary name add five bytes alone, so 252 would become at
	// least 257 if the full name were kept. In the last case the single "a" shifts every UTF-16
	// pair to an odd index, so a cut after an even number of units lands inside a pair.
	const FCase Cases[] = {
		{"short", "frame.0001.png"},
		{"250 ASCII bytes", Repeat("a", 246) + ".png"},
		{"three-byte characters, 252 bytes", Repeat("\xE6\x97\xA5", 84)},
		{"four-byte characters (UTF-16 pairs), 252 bytes", Repeat("\xF0\x9F\x8E\xA5", 63)},
		{"a pair across the kept part", "a" + Repeat("\xF0\x9F\x8E\xA5", 60)},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Saved is not made again here, so the first write of each case also has to make the
		// folder.
		fs::remove_all(Project / "Saved");
		const fs::path At = Project / "Saved" / Case.FileName;
		FString Error;
		ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("first"), false, EWrite::CreateNew, Error)) << Utf8(Error);
		// Both modes are run because each one goes through a temporary file and then puts it in
		// place in its own way: one onto a free name, the other over the file just written.
		ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("second"), false, EWrite::CreateOrReplace, Error)) << Utf8(Error);
		EXPECT_EQ(ReadBytes(At), "second");
		EXPECT_EQ(std::distance(fs::directory_iterator(Project / "Saved"), fs::directory_iterator()), 1) << "no temporary file is left";
	}
}

// The project's folders are the user's to lay out (Saved/ moved to another disk, a deeper folder kept elsewhere): a
// folder on the way that is a link is followed by every operation, which then acts in the folder it leads to. A link
// inside a tree that is deleted there still goes as a link, and the linked folder itself stays a link.
TEST_F(OwnedFilesTest, ALinkedFolderOnTheWayIsFollowedByEveryOperation)
{
	// Disk lies beside Project, so what the link leads to is outside the project. The operations
	// are given paths through the link, and the results are looked up directly under Disk.
	const fs::path Disk = Root / "disk";
	const struct
	{
		const char* Name;
		const char* Link;
	} Layouts[] = {
		{"the first folder", "Saved"},
		{"a deeper folder", "Saved/Tessaron"},
	};
	for (const auto& Layout : Layouts)
	{
		SCOPED_TRACE(Layout.Name);
		// Both folders are rebuilt for each layout. Removing Project takes the previous round's
		// link with it but leaves Disk alone, which is why Disk is removed separately.
		fs::remove_all(Project);
		fs::remove_all(Disk);
		WriteBytes(Disk / "Mine.py", "the user's own file\n");
		// The link's parent must exist before the link can be made. For "Saved" that is Project
		// itself; for "Saved/Tessaron" it is a real folder Project/Saved.
		fs::create_directories((Project / Layout.Link).parent_path());
		fs::create_directory_symlink(Disk, Project / Layout.Link);
		const fs::path Inside = Project / Layout.Link;
		const auto OutsideBefore = OutsideTree();
		FString Error;

		ASSERT_TRUE(TessaronOwnedFiles::MakeFolders(ProjectRoot(), P(Inside / "sub" / "deeper"), Error)) << Utf8(Error);
		EXPECT_TRUE(fs::is_directory(Disk / "sub" / "deeper"));
		ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(Inside / "sub" / "new.py"), TEXT("x"), false, EWrite::CreateNew, Error)) << Utf8(Error);
		ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(Inside / "sub" / "new.py"), TEXT("y"), false, EWrite::CreateOrReplace, Error)) << Utf8(Error);
		EXPECT_EQ(ReadBytes(Disk / "sub" / "new.py"), "y");
		// Starts as Missing so that the File expected below can only come from the call.
		EKind Kind = EKind::Missing;
		ASSERT_TRUE(TessaronOwnedFiles::Inspect(ProjectRoot(), P(Inside / "sub" / "new.py"), Kind, Error)) << Utf8(Error);
		EXPECT_EQ(Kind, EKind::File);
		TArray<uint8> Read;
		ASSERT_TRUE(TessaronOwnedFiles::LoadFile(ProjectRoot(), P(Inside / "sub" / "new.py"), 1024, Read, Error)) << Utf8(Error);
		EXPECT_EQ(Bytes(Read), "y");
		EXPECT_TRUE(TessaronOwnedFiles::SetModifiedTime(ProjectRoot(), P(Inside / "sub" / "new.py"), FDateTime(2020, 1, 1), Error)) << Utf8(Error);
		TArray<TessaronOwnedFiles::FEntry> Entries;
		ASSERT_TRUE(TessaronOwnedFiles::ListFolder(ProjectRoot(), P(Inside), Entries, Error)) << Utf8(Error);
		// Disk holds Mine.py and the folder sub, and the checks by index rely on the listing being
		// in name order. The count is an ASSERT because the lines after it index into the array.
		ASSERT_EQ(Entries.Num(), 2);
		EXPECT_EQ(Utf8(Entries[0].Name), "Mine.py");
		EXPECT_EQ(Entries[1].Kind, EKind::Folder);
		ASSERT_TRUE(TessaronOwnedFiles::Rename(ProjectRoot(), P(Inside / "sub" / "new.py"), P(Inside / "sub" / "moved.py"), Error)) << Utf8(Error);
		ASSERT_TRUE(TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), P(Inside / "sub" / "moved.py"), Error)) << Utf8(Error);
		EXPECT_FALSE(fs::exists(Disk / "sub" / "moved.py"));

		// Puts a second link below the tree to be deleted. The link on the way to sub must be
		// followed and this one must not, or the files in Outside would go with the tree.
		fs::create_directory_symlink(Outside, Disk / "sub" / "linked");
		ASSERT_TRUE(TessaronOwnedFiles::DeleteTree(ProjectRoot(), P(Inside / "sub"), Error)) << Utf8(Error);
		EXPECT_FALSE(fs::exists(fs::symlink_status(Disk / "sub")));

		EXPECT_EQ(ReadBytes(Disk / "Mine.py"), "the user's own file\n");
		EXPECT_TRUE(fs::is_symlink(Project / Layout.Link)) << "the user's link stays a link";
		EXPECT_EQ(OutsideTree(), OutsideBefore);
	}
}

// A folder on the way that is a link to nothing, or to a file, is the user's to mend: every operation refuses it,
// naming the link and what to do, and makes nothing where it leads.
TEST_F(OwnedFilesTest, AFolderLinkThatLeadsToNoFolderIsNamedWithWhatToDo)
{
	// In both cases something is at the name Saved, yet no folder can be reached through it. The
	// helper must neither make the missing target nor treat the linked file as a folder.
	const struct
	{
		const char* Name;
		fs::path Target;
	} Cases[] = {
		{"a link to nothing", Outside / "gone"},
		{"a link to a file", Outside / "Mine.py"},
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(Project);
		fs::create_directories(Project);
		fs::create_symlink(Case.Target, Project / "Saved");
		const fs::path Inside = Project / "Saved";
		const auto Before = OutsideTree();
		// Each operation is wrapped in the same signature so that one loop checks them all for the
		// same refusal. All but the listing use a path below the link; the listing names the link
		// itself as the folder.
		std::vector<std::pair<const char*, std::function<bool(FString&)>>> Operations = {
			{"write", [&](FString& Error) { return TessaronOwnedFiles::WriteText(ProjectRoot(), P(Inside / "new.py"), TEXT("x"), false, EWrite::CreateNew, Error); }},
			{"make folders", [&](FString& Error) { return TessaronOwnedFiles::MakeFolders(ProjectRoot(), P(Inside / "sub"), Error); }},
			{"delete", [&](FString& Error) { return TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), P(Inside / "new.py"), Error); }},
			{"delete a tree", [&](FString& Error) { return TessaronOwnedFiles::DeleteTree(ProjectRoot(), P(Inside / "sub"), Error); }},
			{"list", [&](FString& Error) {
				TArray<TessaronOwnedFiles::FEntry> Entries;
				return TessaronOwnedFiles::ListFolder(ProjectRoot(), P(Inside), Entries, Error);
			}},
			{"inspect", [&](FString& Error) {
				EKind Kind = EKind::Missing;
				return TessaronOwnedFiles::Inspect(ProjectRoot(), P(Inside / "new.py"), Kind, Error);
			}},
		};
		for (const auto& [What, Operation] : Operations)
		{
			// A fresh string for each operation, so the message of an earlier refusal cannot
			// satisfy the checks for a later one.
			FString Error;
			EXPECT_FALSE(Operation(Error)) << What;
			EXPECT_NE(Utf8(Error).find("'" + Inside.string() + "' is a symbolic link that leads to no folder"), std::string::npos) << What << ": " << Utf8(Error);
			EXPECT_NE(Utf8(Error).find("make it lead to a folder, or remove it"), std::string::npos) << What << ": " << Utf8(Error);
		}
		// Making folders through the link to nothing would have brought Outside/gone into being,
		// and the snapshot would then differ.
		EXPECT_EQ(OutsideTree(), Before);
		EXPECT_TRUE(fs::is_symlink(Inside));
	}
}

// Deleting a file that is not there counts as success, because the wanted state already holds. A
// link is refused here, while DeleteTree removes one.
TEST_F(OwnedFilesTest, OnlyRegularFilesAreDeleted)
{
	fs::create_directories(Project / "Saved" / "folder");
	WriteBytes(Project / "Saved" / "plain.py", "x");
	fs::create_symlink(Outside / "Mine.py", Project / "Saved" / "link.py");
	ASSERT_EQ(::mkfifo((Project / "Saved" / "fifo.py").c_str(), 0600), 0);
	// The result and the state on disk are separate columns because success does not mean
	// something was removed: "missing.py" returns true and is gone without anything having been
	// deleted.
	const struct
	{
		const char* Name;
		bool bOk;
		bool bGone;
	} Cases[] = {
		{"plain.py", true, true},
		{"missing.py", true, true},
		{"link.py", false, false},
		{"fifo.py", false, false},
		{"folder", false, false},
	};
	for (const auto& Case : Cases)
	{
		FString Error;
		EXPECT_EQ(TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), P(Project / "Saved" / Case.Name), Error), Case.bOk) << Case.Name;
		EXPECT_EQ(!fs::exists(fs::symlink_status(Project / "Saved" / Case.Name)), Case.bGone) << Case.Name;
	}
	// Shows that refusing link.py also left its target alone, not just the link.
	EXPECT_EQ(ReadBytes(Outside / "Mine.py"), "the user's own file\n");
}

// The links sit at three places: a folder link deep in the tree, a file link at its first level,
// and a link that is itself the path to delete. Each is removed as an entry and never entered.
TEST_F(OwnedFilesTest, ATreeIsDeletedWithItsLinksButNotWhatTheyLeadTo)
{
	const fs::path Tree = Project / "Saved" / "staging";
	WriteBytes(Tree / "a" / "b" / "file.md", "x");
	fs::create_directory_symlink(Outside, Tree / "a" / "linked-folder");
	fs::create_symlink(Outside / "Mine.py", Tree / "linked-file");
	// As the last part of the path this link is the thing to delete, so it is not followed; a link
	// in an earlier part of a path would be.
	fs::create_directory_symlink(Outside, Project / "Saved" / "link-at-the-top");
	const auto Before = OutsideTree();

	FString Error;
	EXPECT_TRUE(TessaronOwnedFiles::DeleteTree(ProjectRoot(), P(Tree), Error)) << Utf8(Error);
	EXPECT_TRUE(TessaronOwnedFiles::DeleteTree(ProjectRoot(), P(Project / "Saved" / "link-at-the-top"), Error)) << Utf8(Error);
	// A tree that was never there is reported as deleted, so callers can clean up without looking
	// first.
	EXPECT_TRUE(TessaronOwnedFiles::DeleteTree(ProjectRoot(), P(Project / "Saved" / "never-there"), Error));
	EXPECT_FALSE(fs::exists(fs::symlink_status(Tree)));
	EXPECT_FALSE(fs::exists(fs::symlink_status(Project / "Saved" / "link-at-the-top")));
	EXPECT_EQ(OutsideTree(), Before);
}

// The entries are made in the order b, c, a, d and expected in name order, so the sorting is
// tested as well. "a.py" must come back as Link even though its target is a regular file.
TEST_F(OwnedFilesTest, AListingNamesWhatEachEntryIsWithoutFollowingLinks)
{
	const fs::path Folder = Project / "Saved" / "scripts";
	WriteBytes(Folder / "b.py", "12345");
	fs::create_directories(Folder / "c");
	fs::create_symlink(Outside / "Mine.py", Folder / "a.py");
	ASSERT_EQ(::mkfifo((Folder / "d.py").c_str(), 0600), 0);
	TArray<TessaronOwnedFiles::FEntry> Entries;
	FString Error;
	ASSERT_TRUE(TessaronOwnedFiles::ListFolder(ProjectRoot(), P(Folder), Entries, Error)) << Utf8(Error);
	std::vector<std::pair<std::string, EKind>> Got;
	for (const TessaronOwnedFiles::FEntry& Entry : Entries)
	{
		Got.emplace_back(Utf8(Entry.Name), Entry.Kind);
	}
	const std::vector<std::pair<std::string, EKind>> Expected = {{"a.py", EKind::Link}, {"b.py", EKind::File}, {"c", EKind::Folder}, {"d.py", EKind::Other}};
	EXPECT_EQ(Got, Expected);
	// The size is in bytes: "12345" gives 5.
	EXPECT_EQ(Entries[1].Size, 5);
}

TEST_F(OwnedFilesTest, FoldersAreMadeAndTimesSetInsideTheProjectOnly)
{
	FString Error;
	ASSERT_TRUE(TessaronOwnedFiles::MakeFolders(ProjectRoot(), P(Project / "Saved" / "a" / "b"), Error)) << Utf8(Error);
	EXPECT_TRUE(fs::is_directory(Project / "Saved" / "a" / "b"));
	// The true argument asks for a UTF-8 byte order mark, which the next check expects as the
	// three bytes EF BB BF ahead of the text.
	ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(Project / "Saved" / "a" / "b" / "f.md"), TEXT("x"), true, EWrite::CreateNew, Error));
	EXPECT_EQ(ReadBytes(Project / "Saved" / "a" / "b" / "f.md"), "\xEF\xBB\xBFx");
	const FDateTime Stamp(2024, 5, 6, 7, 8, 9);
	ASSERT_TRUE(TessaronOwnedFiles::SetModifiedTime(ProjectRoot(), P(Project / "Saved" / "a" / "b" / "f.md"), Stamp, Error)) << Utf8(Error);
	struct stat Stat;
	ASSERT_EQ(::stat((Project / "Saved" / "a" / "b" / "f.md").c_str(), &Stat), 0);
	// Both sides count seconds since 1970 in UTC, so the machine's time zone has no influence, and
	// the comparison is exact to the second.
	EXPECT_EQ(int64(Stat.st_mtime), Stamp.ToUnixTimestamp());

	// Both paths name the same folder beside the project. The second begins with the project's own
	// path and leaves it through "..", so a check that merely compared the start of the text would
	// let it in.
	for (const fs::path& Elsewhere : {Root / "beside", Project / ".." / "beside"})
	{
		EXPECT_FALSE(TessaronOwnedFiles::MakeFolders(ProjectRoot(), P(Elsewhere), Error)) << Elsewhere;
		EXPECT_FALSE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(Elsewhere / "f"), TEXT("x"), false, EWrite::CreateNew, Error)) << Elsewhere;
		EXPECT_NE(Utf8(Error).find("is not inside"), std::string::npos) << Utf8(Error);
	}
	EXPECT_FALSE(fs::exists(Root / "beside"));
}

// Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here. The
// read must therefore find out what the entry is without waiting on it. Links are refused even
// when they lead to a readable file.
TEST_F(OwnedFilesTest, ReadsTakeOnlyARegularFileAndNeverWait)
{
	fs::create_directories(Project / "Saved");
	WriteBytes(Project / "Saved" / "result.json", "{\"ok\":true}");
	fs::create_symlink(Outside / "Mine.py", Project / "Saved" / "link.json");
	ASSERT_EQ(::mkfifo((Project / "Saved" / "fifo.json").c_str(), 0600), 0);
	const struct
	{
		const char* Name;
		bool bRead;
		const char* Bytes;
	} Cases[] = {
		{"result.json", true, "{\"ok\":true}"},
		{"link.json", false, ""},
		{"fifo.json", false, ""},
		{"missing.json", false, ""},
	};
	// The reads run on their own thread so that a blocked one turns into a reported failure
	// instead of a test run that never ends.
	std::future<void> Done = std::async(std::launch::async, [&] {
		for (const auto& Case : Cases)
		{
			TArray<uint8> Read;
			FString Error;
			EXPECT_EQ(TessaronOwnedFiles::LoadFile(ProjectRoot(), P(Project / "Saved" / Case.Name), 1024, Read, Error), Case.bRead) << Case.Name;
			// A refused read must also leave the array empty, so that a caller cannot take stray
			// bytes for the file's contents.
			EXPECT_EQ(Bytes(Read), Case.Bytes) << Case.Name;
		}
	});
	// After reporting the failure, opening the write end releases a reader stuck in open, and
	// closing it gives that reader end of file. Without this, Done.wait() would block forever.
	// O_NONBLOCK keeps this open from blocking in turn if no reader is there.
	if (Done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
	{
		ADD_FAILURE() << "the read waited on a FIFO";
		::close(::open((Project / "Saved" / "fifo.json").c_str(), O_WRONLY | O_NONBLOCK));
	}
	Done.wait();
}

TEST_F(OwnedFilesTest, ARenameMovesALinkAsALinkAndNeverOntoAFile)
{
	WriteBytes(Project / "Saved" / "staging" / "SKILL.md", "x");
	WriteBytes(Project / "Saved" / "taken", "the user's");
	FString Error;
	// The source is a folder and the target name is held by a regular file, which must survive.
	// The second rename, to a free name, also shows that the refusal left the source in place with
	// its contents.
	EXPECT_FALSE(TessaronOwnedFiles::Rename(ProjectRoot(), P(Project / "Saved" / "staging"), P(Project / "Saved" / "taken"), Error));
	EXPECT_EQ(ReadBytes(Project / "Saved" / "taken"), "the user's");
	EXPECT_TRUE(TessaronOwnedFiles::Rename(ProjectRoot(), P(Project / "Saved" / "staging"), P(Project / "Saved" / "skill"), Error)) << Utf8(Error);
	EXPECT_EQ(ReadBytes(Project / "Saved" / "skill" / "SKILL.md"), "x");
}

// A full or read-only disk, or a folder the editor may not write: the failed write names its step and the system's
// reason, never calls a folder it could not make missing, leaves what was at the name and no temporary file behind,
// and the same write succeeds once the disk takes it again.
TEST_F(OwnedFilesTest, AFailedWriteNamesTheSystemsReasonAndSucceedsOnceTheDiskTakesIt)
{
	using TessaronOwnedFiles::EWriteStep;
	const fs::path Folder = Project / "Saved" / "Tessaron" / "PythonScripts";
	const fs::path At = Folder / "script.py";
	// The temporary file is expected beside the target, named with a dot, the file's name, a
	// varying part and ".tmp". Only the fixed start can be spelled out here; the cases give the
	// ending separately.
	const std::string Temporary = "could not write " + (Folder / ".script.py.").string();
	// Saved is the first missing folder on the way to the script, so it is the one whose making
	// fails and the one the message must name.
	const std::string Saved = "could not make the folder '" + (Project / "Saved").string() + "': ";
	struct FCase
	{
		const char* Name;
		EWriteStep Step;
		int Code;
		// Whether the folder is there, with an earlier file at the name (a new file's write finds none).
		bool bFolderThere;
		EWrite Mode;
		// The error begins with Start and ends with End (a temporary file's name lies between).
		std::string Start;
		std::string End;
	};
	// A failed placing names the target rather than the temporary file, and says "replace" or
	// "write" according to the mode. EACCES and EPERM share one wording.
	const FCase Cases[] = {
		{"no space for the folder", EWriteStep::MakeFolder, ENOSPC, false, EWrite::CreateOrReplace, Saved + "no space left on the disk", ""},
		{"a read-only disk for the folder", EWriteStep::MakeFolder, EROFS, false, EWrite::CreateOrReplace, Saved + "the file system is read-only", ""},
		{"no right to make the folder", EWriteStep::MakeFolder, EACCES, false, EWrite::CreateNew, Saved + "permission denied", ""},
		{"no space for the temporary file", EWriteStep::CreateTemporary, ENOSPC, true, EWrite::CreateOrReplace, Temporary, ".tmp: no space left on the disk"},
		{"a read-only disk for the temporary file", EWriteStep::CreateTemporary, EROFS, true, EWrite::CreateOrReplace, Temporary,
			".tmp: the file system is read-only"},
		{"no right to create the file", EWriteStep::CreateTemporary, EPERM, true, EWrite::CreateNew, Temporary, ".tmp: permission denied"},
		{"no space for the bytes", EWriteStep::WriteBytes, ENOSPC, true, EWrite::CreateOrReplace, Temporary, ".tmp: no space left on the disk"},
		{"the quota used up", EWriteStep::WriteBytes, EDQUOT, true, EWrite::CreateNew, Temporary, ".tmp: the disk quota is used up"},
		{"no space to name the replacing file", EWriteStep::PlaceFile, ENOSPC, true, EWrite::CreateOrReplace,
			"could not replace " + At.string() + ": no space left on the disk", ""},
		{"no space to name a new file", EWriteStep::PlaceFile, ENOSPC, true, EWrite::CreateNew, "could not write " + At.string() + ": no space left on the disk", ""},
		{"another error, in the system's own words", EWriteStep::CreateTemporary, EIO, true, EWrite::CreateOrReplace, Temporary, ".tmp: input/output error"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fs::remove_all(Project / "Saved");
		// A CreateNew case gets no earlier file: the write would be refused because the name is
		// taken, and the planted failure would not be what is tested.
		const bool bEarlierFile = Case.bFolderThere && Case.Mode != EWrite::CreateNew;
		if (Case.bFolderThere)
		{
			fs::create_directories(Folder);
		}
		if (bEarlierFile)
		{
			WriteBytes(At, "the earlier script");
		}
		FString Error;
		{
			// The planted failure is confined to this block, so the later write with the same
			// arguments runs without it.
			const TessaronTest::FFailedWriteStep Full(Case.Step, Case.Code);
			EXPECT_FALSE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("print('new')"), false, Case.Mode, Error));
		}
		const std::string Message = Utf8(Error);
		// rfind with position 0 can only match at the very start, so this is a starts-with test.
		EXPECT_EQ(Message.rfind(Case.Start, 0), 0u) << Message;
		// The length check comes first: it keeps the unsigned subtraction from wrapping on a short
		// message, and keeps Start and End from matching the same characters. An empty End matches
		// any message.
		EXPECT_TRUE(Message.size() >= Case.Start.size() + Case.End.size() && Message.compare(Message.size() - Case.End.size(), Case.End.size(), Case.End) == 0)
			<< Message;
		EXPECT_EQ(Message.find("does not exist"), std::string::npos) << Message;
		if (Case.bFolderThere)
		{
			EXPECT_EQ(FileNames(Folder), bEarlierFile ? std::set<std::string>{"script.py"} : std::set<std::string>{}) << "no temporary file is left";
		}
		else
		{
			// The failure strikes at the topmost folder, so nothing at all may have been made.
			EXPECT_FALSE(fs::exists(Project / "Saved"));
		}
		if (bEarlierFile)
		{
			EXPECT_EQ(ReadBytes(At), "the earlier script");
		}

		// Space freed: the same write goes through.
		ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), TEXT("print('new')"), false, Case.Mode, Error)) << Utf8(Error);
		EXPECT_EQ(ReadBytes(At), "print('new')");
		EXPECT_EQ(FileNames(Folder), std::set<std::string>{"script.py"});
	}
}

// The reason is the system's own, not only one a test planted: a process that may not grow a file past a few bytes
// (what a full disk looks like to a write) is told so, and writes again once the limit is gone.
TEST_F(OwnedFilesTest, AWriteTheSystemCutsShortNamesTheSystemsReason)
{
	const fs::path At = Project / "Saved" / "Tessaron" / "big.json";
	WriteBytes(At, "{}");
	const std::string Text(4096, 'x');
	FString Error;
	{
		// The text is 4096 bytes and the limit 64, so the write fails partway, after the temporary
		// file has been created. The limit is held only for this block, since the retry below has
		// to write the whole text.
		const TessaronTest::FFileSizeLimit Full(64);
		EXPECT_FALSE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), Str(Text), false, EWrite::CreateOrReplace, Error));
	}
	const std::string Message = Utf8(Error);
	EXPECT_EQ(Message.rfind("could not write " + (At.parent_path() / ".big.json.").string(), 0), 0u) << Message;
	EXPECT_NE(Message.find(".tmp: file too large"), std::string::npos) << Message;
	// The old contents survive because the bytes went to the temporary file, and the target is
	// only replaced once they are all written.
	EXPECT_EQ(ReadBytes(At), "{}");
	EXPECT_EQ(FileNames(At.parent_path()), std::set<std::string>{"big.json"});
	ASSERT_TRUE(TessaronOwnedFiles::WriteText(ProjectRoot(), P(At), Str(Text), false, EWrite::CreateOrReplace, Error)) << Utf8(Error);
	EXPECT_EQ(ReadBytes(At), Text);
}

// Where a folder really is not there, and nothing was to make it, the message still says so.
TEST_F(OwnedFilesTest, AFolderThatIsNotThereIsStillNamedMissing)
{
	const fs::path Missing = Project / "Saved" / "never";
	// Saved is made so that "never" is the only missing part and the message has exactly one
	// folder to name.
	fs::create_directories(Project / "Saved");
	const std::string Expected = "'" + Missing.string() + "' does not exist";
	TArray<TessaronOwnedFiles::FEntry> Entries;
	FString Error;
	EXPECT_FALSE(TessaronOwnedFiles::ListFolder(ProjectRoot(), P(Missing), Entries, Error));
	EXPECT_EQ(Utf8(Error), Expected);
	// Cleared between calls, since the expected text is the same each time and a leftover message
	// would pass for a new one.
	Error.Reset();
	// The target's folder exists, so the message can only be about the source's folder.
	EXPECT_FALSE(TessaronOwnedFiles::Rename(ProjectRoot(), P(Missing / "a.md"), P(Project / "Saved" / "b.md"), Error));
	EXPECT_EQ(Utf8(Error), Expected);
	Error.Reset();
	EXPECT_FALSE(TessaronOwnedFiles::SetModifiedTime(ProjectRoot(), P(Missing / "a.md"), FDateTime(2020, 1, 1), Error));
	EXPECT_EQ(Utf8(Error), Expected);
	// Starts as File, so Missing has to be set by the call. Unlike the operations above, Inspect
	// treats an absent folder as an answer and returns true.
	EKind Kind = EKind::File;
	EXPECT_TRUE(TessaronOwnedFiles::Inspect(ProjectRoot(), P(Missing / "a.md"), Kind, Error)) << "a missing folder on the way is no error for a look";
	EXPECT_EQ(Kind, EKind::Missing);
}
