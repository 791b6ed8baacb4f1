// The downloaded archive's digest, the entry listing check, the unpacking by the fake Windows tools and GNU tar,
// hostile archives refused before anything is written, and what verification leaves on disk.
#include "download_test_support.h"

#include "Async/Async.h"

#include <sstream>

namespace BlenderDownloadTest
{
	namespace
	{
		class FArchiveUnpackerTest : public FDownloadTest
		{
		protected:
			static FBlenderPinnedBuild Row(const std::string& Sha256 = "", EBlenderArchiveKind Kind = EBlenderArchiveKind::Zip)
			{
				FBlenderPinnedBuild Result;
				Result.Platform = TEXT("windows-x64");
				Result.Version = TEXT("5.2.2");
				Result.Url = TEXT("http://127.0.0.1:1/release/blender-5.2.2-windows-x64.zip");
				Result.Sha256 = F(Sha256);
				Result.SizeBytes = 1000;
				Result.ArchiveKind = Kind;
				Result.ExecutableRelPath = TEXT("blender-5.2.2-windows-x64/blender.exe");
				return Result;
			}

			// Runs verification as the download's completion would, and pumps until the job has its outcome.
			FTessaronAsyncJob Verify(const FBlenderPinnedBuild& Pinned, const std::string& Archive)
			{
				const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install"));
				FBlenderArchiveUnpacker::BeginVerifying(Pinned.Version);
				Async(EAsyncExecution::Thread, [JobId, Pinned, Archive]() { FBlenderDownloader::VerifyAndUnpack(JobId, Pinned, F(Archive)); });
				return PumpUntilDone(JobId);
			}

			bool Unpack(const FBlenderPinnedBuild& Pinned, const std::string& Archive, const std::string& Destination, std::string& OutError)
			{
				FString Error;
				const bool bOk = FBlenderArchiveUnpacker::UnpackArchive(Pinned, F(Archive), F(Destination), Error);
				OutError = U8(Error);
				return bOk;
			}
		};

		TEST_F(FArchiveUnpackerTest, DigestMatchesSha256sumAcrossTheReadBuffer)
		{
			const int64 Chunk = FBlenderArchiveUnpacker::ReadChunkBytes;
			for (const int64 Size : {int64(0), int64(1), Chunk - 1, Chunk, Chunk + 1, 3 * Chunk + 7})
			{
				SCOPED_TRACE(Size);
				std::string Bytes(static_cast<size_t>(Size), '\0');
				for (size_t Index = 0; Index < Bytes.size(); ++Index)
				{
					Bytes[Index] = static_cast<char>((Index * 131 + Index / 977) & 0xFF);
				}
				const std::string Path = WriteFile("digest.bin", Bytes);
				FString Digest;
				FString Error;
				ASSERT_TRUE(FBlenderArchiveUnpacker::ComputeFileSha256(F(Path), Digest, Error)) << U8(Error);
				EXPECT_EQ(U8(Digest), Sha256Of(Path));
			}
			FString Digest;
			FString Error;
			EXPECT_FALSE(FBlenderArchiveUnpacker::ComputeFileSha256(F(Temp.Path("missing.zip")), Digest, Error));
			EXPECT_EQ(U8(Error), "cannot read download");
		}

		TEST_F(FArchiveUnpackerTest, ListingCheck)
		{
			using EStyle = FBlenderArchiveUnpacker::EListingStyle;
			struct FCase
			{
				const char* Name;
				EStyle Style;
				const char* Listing;
				const char* Error;
			};
			const FCase Cases[] = {
				{"bsdtar: folders and files, names with blanks", EStyle::Bsd,
					"drwxr-xr-x  0 0      0           0 Dec 14 18:25 b/\n"
					"-rwxr-xr-x  0 0      0         120 Dec  4  2025 b/my blender.exe\n",
					""},
				{"GNU tar: folders and files", EStyle::Gnu,
					"drwxr-xr-x root/root         0 2026-12-14 18:25 b/\n"
					"-rw-r--r-- root/root         3 2026-12-14 18:25 b/sub dir/a b.txt\n",
					""},
				{"bsdtar: a symbolic link", EStyle::Bsd, "lrwxrwxrwx  0 0      0           0 Dec 14 18:25 b/link -> /etc/passwd\n",
					"archive entry 'b/link -> /etc/passwd' refused: it is a link"},
				{"bsdtar: a hard link", EStyle::Bsd, "hrw-r--r--  0 root   root        0 Dec 14 18:25 b/a link to b/c\n",
					"archive entry 'b/a link to b/c' refused: it is a link"},
				{"GNU tar: a character device", EStyle::Gnu, "crw-r--r-- 0/0             1,3 1970-01-01 00:00 dev/null\n",
					"archive entry 'dev/null' refused: it is a device file, FIFO or socket"},
				{"GNU tar: a FIFO", EStyle::Gnu, "prw-r--r-- 0/0             0 1970-01-01 00:00 pipe\n",
					"archive entry 'pipe' refused: it is a device file, FIFO or socket"},
				{"climbing out", EStyle::Bsd, "-rw-r--r--  0 0      0           3 Dec 14 18:25 b/../../x\n",
					"archive entry 'b/../../x' refused: its name climbs out of the destination folder with '..'"},
				{"absolute name", EStyle::Gnu, "-rw-r--r-- root/root         3 2026-12-14 18:25 /etc/x\n",
					"archive entry '/etc/x' refused: it has an absolute name"},
				{"drive letter", EStyle::Bsd, "-rw-r--r--  0 0      0           3 Dec 14 18:25 C:/Windows/x.dll\n",
					"archive entry 'C:/Windows/x.dll' refused: its name starts with a drive letter"},
				{"backslash climbing out", EStyle::Bsd, "-rw-r--r--  0 0      0           3 Dec 14 18:25 b\\..\\..\\x\n",
					"archive entry 'b\\..\\..\\x' refused: its name climbs out of the destination folder with '..'"},
				{"unreadable line", EStyle::Bsd, "total 3\n", "cannot read the archive listing line 'total 3'"},
				{"nothing listed", EStyle::Gnu, "\n", "the archive lists no entries"},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				FString Error;
				EXPECT_EQ(FBlenderArchiveUnpacker::CheckListing(F(Case.Listing), Case.Style, Error), *Case.Error == '\0');
				EXPECT_EQ(U8(Error), Case.Error);
			}
		}

		TEST_F(FArchiveUnpackerTest, ListingCheckCapsEntriesAndUnpackedBytes)
		{
			FBlenderArchiveUnpacker::SetLimits({3, 100});
			const std::string Line = "-rw-r--r--  0 0      0          40 Dec 14 18:25 f";
			struct FCase
			{
				int Entries;
				const char* Error;
			};
			const FCase Cases[] = {
				{2, ""},
				{3, "the archive unpacks to more than the 100 bytes allowed"},
				{4, "the archive holds 4 entries, more than the 3 allowed"},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Entries);
				std::string Listing;
				for (int Index = 0; Index < Case.Entries; ++Index)
				{
					Listing += Line + std::to_string(Index) + "\n";
				}
				FString Error;
				EXPECT_EQ(FBlenderArchiveUnpacker::CheckListing(F(Listing), FBlenderArchiveUnpacker::EListingStyle::Bsd, Error), *Case.Error == '\0');
				EXPECT_EQ(U8(Error), Case.Error);
			}
		}

		TEST_F(FArchiveUnpackerTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
		{
			const std::string Build = Temp.Path("hostile");
			std::filesystem::create_directories(Build);
			// Each archive also carries an ordinary file, which must not be written either.
			Python(R"(
import io, tarfile, zipfile
def zip_with(name, entries):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('ok.txt', 'fine')
        for entry_name, data, mode in entries:
            info = zipfile.ZipInfo(entry_name)
            info.external_attr = mode << 16
            info.create_system = 3
            z.writestr(info, data)
zip_with('climb.zip', [('../escaped.txt', 'x', 0o100644)])
zip_with('absolute.zip', [('/tmp/dravik-absolute.txt', 'x', 0o100644)])
zip_with('symlink.zip', [('link', '/etc/passwd', 0o120777)])
zip_with('bomb.zip', [('zeros.bin', b'\0' * (4 << 20), 0o100644)])
with zipfile.ZipFile('many.zip', 'w') as z:
    for i in range(100001):
        z.writestr('f%d' % i, '')
def tar_with(name, members):
    with tarfile.open(name, 'w:xz') as t:
        data = b'fine'
        info = tarfile.TarInfo('ok.txt'); info.size = len(data); t.addfile(info, io.BytesIO(data))
        for info, data in members:
            t.addfile(info, io.BytesIO(data) if data else None)
def member(name, kind=tarfile.REGTYPE, data=b'', link=''):
    info = tarfile.TarInfo(name); info.type = kind; info.size = len(data) if kind == tarfile.REGTYPE else 0; info.linkname = link
    if kind == tarfile.CHRTYPE: info.devmajor, info.devminor = 1, 3
    return info, data if kind == tarfile.REGTYPE else None
tar_with('climb.tar.xz', [member('../escaped.txt', data=b'x')])
tar_with('absolute.tar.xz', [member('/tmp/dravik-absolute.txt', data=b'x')])
tar_with('symlink.tar.xz', [member('link', tarfile.SYMTYPE, link='/etc/passwd')])
tar_with('hardlink.tar.xz', [member('hard', tarfile.LNKTYPE, link='ok.txt')])
tar_with('device.tar.xz', [member('null', tarfile.CHRTYPE)])
tar_with('bomb.tar.xz', [member('zeros.bin', data=b'\0' * (4 << 20))])
)", Build);
			// A bomb here is 4 MiB under a 1 MiB cap; the real cap is 8 GiB.
			FBlenderArchiveUnpacker::SetLimits({FBlenderArchiveUnpacker::GetLimits().MaxEntries, 1u << 20});
			struct FCase
			{
				const char* File;
				EBlenderArchiveKind Kind;
				const char* Error;
			};
			const FCase Cases[] = {
				{"climb.zip", EBlenderArchiveKind::Zip, "'..'"},
				{"absolute.zip", EBlenderArchiveKind::Zip, "absolute name"},
				{"symlink.zip", EBlenderArchiveKind::Zip, "link"},
				{"many.zip", EBlenderArchiveKind::Zip, "100000"},
				{"bomb.zip", EBlenderArchiveKind::Zip, "more than the 1048576 bytes allowed"},
				{"climb.tar.xz", EBlenderArchiveKind::TarXz, "'..'"},
				{"absolute.tar.xz", EBlenderArchiveKind::TarXz, "absolute name"},
				{"symlink.tar.xz", EBlenderArchiveKind::TarXz, "it is a link"},
				{"hardlink.tar.xz", EBlenderArchiveKind::TarXz, "it is a link"},
				{"device.tar.xz", EBlenderArchiveKind::TarXz, "device file"},
				{"bomb.tar.xz", EBlenderArchiveKind::TarXz, "more than the 1048576 bytes allowed"},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.File);
				const std::string Destination = Temp.Path(std::string("out/") + Case.File + "/inner");
				std::string Error;
				EXPECT_FALSE(Unpack(Row("", Case.Kind), Build + "/" + Case.File, Destination, Error));
				EXPECT_NE(Error.find(Case.Error), std::string::npos) << Error;
				EXPECT_TRUE(std::filesystem::is_empty(Destination)) << "nothing unpacked";
				EXPECT_FALSE(Exists(Temp.Path(std::string("out/") + Case.File + "/escaped.txt")));
				EXPECT_FALSE(Exists("/tmp/dravik-absolute.txt"));
			}
			EXPECT_EQ(Tools->Calls().find("-xf"), std::string::npos) << "tar.exe never asked to extract:\n" << Tools->Calls();
			EXPECT_EQ(Tools->Calls().find("powershell.exe"), std::string::npos) << Tools->Calls();
		}

		TEST_F(FArchiveUnpackerTest, ZipIsListedThenUnpackedByTarExeAndPowerShellTakesOverWhenItFails)
		{
			const std::string Zip = WriteFile("b.zip", MakeBlenderZip());
			struct FCase
			{
				const char* Name;
				const char* Variable;
				const char* Tools;
			};
			const FCase Cases[] = {
				{"tar.exe lists and unpacks", "", "tar.exe,-tvf,tar.exe,-xf"},
				{"tar.exe cannot read the archive", "DRAVIK_FAKE_TAR_EXIT", "tar.exe,-tvf,powershell.exe"},
				{"tar.exe lists but cannot unpack", "DRAVIK_FAKE_TAR_EXTRACT_EXIT", "tar.exe,-tvf,tar.exe,-xf,powershell.exe"},
			};
			int Round = 0;
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				std::filesystem::remove(Temp.Path("windows-tools.log"));
				if (*Case.Variable)
				{
					setenv(Case.Variable, "7", 1);
				}
				const std::string Destination = Temp.Path("unpacked/" + std::to_string(++Round));
				std::string Error;
				EXPECT_TRUE(Unpack(Row(), Zip, Destination, Error)) << Error;
				EXPECT_TRUE(Exists(Destination + "/blender-5.2.2-windows-x64/blender.exe"));
				EXPECT_EQ(std::filesystem::status(Destination + "/blender-5.2.2-windows-x64/blender.exe").permissions() & std::filesystem::perms::owner_exec,
					std::filesystem::perms::owner_exec);
				// The tools called and their first argument, in order.
				std::string Seen;
				std::istringstream Lines(Tools->Calls());
				std::string Line;
				while (std::getline(Lines, Line))
				{
					if (Line == "tar.exe" || Line == "powershell.exe" || Line == "-tvf" || Line == "-xf")
					{
						Seen += (Seen.empty() ? "" : ",") + Line;
					}
				}
				EXPECT_EQ(Seen, Case.Tools);
				if (*Case.Variable)
				{
					unsetenv(Case.Variable);
				}
			}
		}

		TEST_F(FArchiveUnpackerTest, PowerShellPathsWithQuotesStayInsideTheirLiteral)
		{
			// PowerShell ends a '...' literal at ' and at the typographic single quotes U+2018 to U+201B.
			struct FCase
			{
				const char* Name;
				std::string Folder;
				std::string Doubled;
			};
			const FCase Cases[] = {
				{"apostrophe", "O'Brien", "O''Brien"},
				{"right single quotation mark", "O\u2019Brien", "O\u2019\u2019Brien"},
				{"left single quotation mark", "\u2018quoted", "\u2018\u2018quoted"},
				{"low and reversed quotation marks", "a\u201Ab\u201Bc", "a\u201A\u201Ab\u201B\u201Bc"},
			};
			setenv("DRAVIK_FAKE_TAR_EXIT", "1", 1);
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				std::filesystem::remove(Temp.Path("windows-tools.log"));
				const std::string Zip = WriteFile(Case.Folder + "'s/b.zip", MakeBlenderZip());
				const std::string Destination = Temp.Path("Users/" + Case.Folder + "/unpacked");
				std::string Error;
				EXPECT_TRUE(Unpack(Row(), Zip, Destination, Error)) << Error;
				EXPECT_TRUE(Exists(Destination + "/blender-5.2.2-windows-x64/blender.exe"));
				EXPECT_NE(Tools->Calls().find("-LiteralPath '" + Temp.Path(Case.Doubled + "''s/b.zip") + "' -DestinationPath '" +
											  Temp.Path("Users/" + Case.Doubled + "/unpacked") + "'"),
					std::string::npos)
					<< Tools->Calls();
			}
		}

		TEST_F(FArchiveUnpackerTest, ToolFailureReportsExitAndTheLast800CharactersOfOutput)
		{
			const std::string Script = WriteFile("noisy-tool", "#!/bin/sh\nprintf 'E%.0s' $(seq 1000) >&2\nprintf 'OUT'\nexit 9\n");
			std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
			FString Error;
			EXPECT_FALSE(FBlenderArchiveUnpacker::RunArchiveTool(F(Script), TEXT("-x \"a b\""), Error));
			const std::string Expected = Script + " -x \"a b\" failed (exit 9): " + std::string(797, 'E') + "OUT";
			EXPECT_EQ(U8(Error), Expected);
			EXPECT_FALSE(FBlenderArchiveUnpacker::RunArchiveTool(F(Temp.Path("no-such-tool")), TEXT("-x"), Error));
			EXPECT_EQ(U8(Error), Temp.Path("no-such-tool") + " -x failed (exit -1): ");
		}

		TEST_F(FArchiveUnpackerTest, UnsupportedArchiveKinds)
		{
			std::string Error;
			EXPECT_FALSE(Unpack(Row("", EBlenderArchiveKind::Dmg), Temp.Path("a.dmg"), Temp.Path("out"), Error));
			EXPECT_EQ(Error, "dmg archives are macOS-only");
			EXPECT_FALSE(Unpack(Row("", static_cast<EBlenderArchiveKind>(7)), Temp.Path("a.bin"), Temp.Path("out"), Error));
			EXPECT_EQ(Error, "unknown archive type");
		}

		TEST_F(FArchiveUnpackerTest, WhatVerificationLeavesOnDisk)
		{
			const std::string Good = MakeBlenderZip();
			const std::string NoAnswer = MakeBlenderZip("Segmentation fault\n");
			struct FCase
			{
				const char* Name;
				std::string Bytes;
				bool bUpperDigest;
				bool bWrongDigest;
				const char* FailVariable;
				bool bBlockMove;
				const char* Error;
				bool bArchive;
				bool bTemp;
				bool bInstall;
			};
			const FCase Cases[] = {
				{"success, digest in upper case", Good, true, false, "", false, "", false, false, true},
				{"digest mismatch", Good, false, true, "", false, "sha256 mismatch: expected ", false, true, true},
				{"unpacking failed", Good, false, false, "DRAVIK_FAKE_POWERSHELL_EXIT", false, "install failed: powershell.exe -NoProfile", true, false, true},
				{"move failed", Good, false, false, "", true, "install failed: could not move ", true, true, false},
				{"probe failed", NoAnswer, false, false, "", false, "install failed: ", true, false, true},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				// A stale temporary folder and an old install of the same version.
				OsTest::WriteBytes(InstallDir() + ".partial/stale.txt", "stale");
				OsTest::WriteBytes(InstallDir() + "/old.txt", "old");
				const std::string Archive = ArchivePath();
				OsTest::WriteBytes(Archive, Case.Bytes);
				std::string Digest = Sha256Of(Archive);
				if (Case.bUpperDigest)
				{
					Digest = Upper(Digest);
				}
				if (Case.bWrongDigest)
				{
					Digest = std::string(64, '0');
				}
				if (*Case.FailVariable)
				{
					setenv("DRAVIK_FAKE_TAR_EXIT", "1", 1);
					setenv(Case.FailVariable, "5", 1);
				}
				if (Case.bBlockMove)
				{
					// Something recreates the install folder between its deletion and the move.
					const std::string Busy = InstallDir() + "/busy.txt";
					FBlenderArchiveUnpacker::SetBeforePlacementHook([Busy]() { OsTest::WriteBytes(Busy, "busy"); });
				}
				const FTessaronAsyncJob Final = Verify(Row(Digest), Archive);
				FBlenderArchiveUnpacker::SetBeforePlacementHook(nullptr);
				unsetenv("DRAVIK_FAKE_TAR_EXIT");
				unsetenv("DRAVIK_FAKE_POWERSHELL_EXIT");

				if (*Case.Error)
				{
					EXPECT_EQ(Final.Status, ETessaronAsyncJobStatus::Failed);
					EXPECT_EQ(U8(Final.Error).rfind(Case.Error, 0), 0u) << U8(Final.Error);
				}
				else
				{
					ASSERT_EQ(Final.Status, ETessaronAsyncJobStatus::Completed) << U8(Final.Error);
					EXPECT_EQ(Text(Final.Result), "{\"executable\":\"" + Executable() + "\",\"version\":\"5.2.2\",\"source\":\"cache\"}");
					EXPECT_TRUE(std::filesystem::is_directory(InstallDir() + "/blender-5.2.2-windows-x64/portable"));
					EXPECT_FALSE(Exists(InstallDir() + "/old.txt")) << "the old install is replaced as a whole";
				}
				EXPECT_EQ(Exists(Archive), Case.bArchive);
				EXPECT_EQ(Exists(InstallDir() + ".partial"), Case.bTemp);
				// The old install, or the new one, is there.
				EXPECT_EQ(Exists(InstallDir() + "/old.txt") || Exists(Executable()), Case.bInstall);
				if (Case.bWrongDigest)
				{
					EXPECT_EQ(U8(Final.Error), "sha256 mismatch: expected " + Digest + ", got " + Sha256Of(WriteFile("copy.zip", Case.Bytes)) +
												   ". The download was deleted.");
					EXPECT_TRUE(Exists(InstallDir() + ".partial/stale.txt")) << "nothing unpacked after a mismatch";
				}
				else
				{
					EXPECT_FALSE(Exists(InstallDir() + ".partial/stale.txt")) << "the stale temporary folder goes first";
				}
				EXPECT_FALSE(FBlenderArchiveUnpacker::IsVerifying(TEXT("5.2.2")));
				std::filesystem::remove_all(Cache());
				FBlenderLocator::ResetAll();
			}
		}

		TEST_F(FArchiveUnpackerTest, AnEntryWrittenOutsideTheFolderIsCaught)
		{
			const std::string Folder = Temp.Path("tree");
			OsTest::WriteBytes(Folder + "/blender/blender.exe", "x");
			FString Error;
			EXPECT_TRUE(FBlenderArchiveUnpacker::CheckUnpackedTree(F(Folder), Error)) << U8(Error);
			std::filesystem::create_directory_symlink("/etc", Folder + "/blender/etc");
			EXPECT_FALSE(FBlenderArchiveUnpacker::CheckUnpackedTree(F(Folder), Error));
			EXPECT_EQ(U8(Error), "archive entry escapes the install dir: " + Folder + "/blender/etc");
		}
	}
}
