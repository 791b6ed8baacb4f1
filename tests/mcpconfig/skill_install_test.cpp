// The agent skill installer: the classification of an installed copy, and whole runs against a plug-in
// with three shipped skills and a project whose skill folders users and other tools also write to.
#include "McpConfigTestUtils.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "TessaronSkillInstall.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <vector>

using namespace McpConfigTest;
using ESkillOutcome = TessaronSkillInstall::EInstallOutcome;
using TessaronSkillInstall::ESkillState;
using TessaronSkillInstall::FSkillFileStat;

namespace
{
	// Shipped files carry this time unless a test passes another, so each case reads as an offset
	// from it.
	const FDateTime T0(2025, 6, 1, 12, 0, 0);
	const FTimespan Second = FTimespan::FromSeconds(1.0);
	// Far beyond the two-second tolerance, so a file shifted by this much counts as clearly newer.
	const FTimespan FourHours = FTimespan::FromHours(4.0);

	// Builds a record by hand with no file behind it, so the classification table runs without
	// touching the disk.
	FSkillFileStat Stat(const char* Path, int64 Size, FDateTime Time)
	{
		FSkillFileStat File;
		File.RelativePath = F(Path);
		File.Size = Size;
		File.ModifiedTime = Time;
		return File;
	}

	// One row of the table. The two lists are not interchangeable: a newer shipped file means
	// Outdated, a newer installed file means LocallyModified. Name is printed when the row fails.
	struct FClassifyCase
	{
		const char* Name;
		TArray<FSkillFileStat> Shipped;
		TArray<FSkillFileStat> Installed;
		ESkillState Expected;
	};

	// ClassifySkill is checked as a pure function of two file lists and a tolerance. The tolerance
	// is inclusive: a shipped time of T0 plus 2 s against T0 is still UpToDate, while one tick of
	// 100 ns more, the FTimespan(1), makes it Outdated.
	TEST(SkillClassify, Table)
	{
		const FSkillFileStat Skill = Stat("SKILL.md", 100, T0);
		const FSkillFileStat Refs = Stat("references/pbr-values.md", 50, T0);
		// When several differences meet, the rows fix their rank. An extra installed file wins
		// over everything, then Outdated wins over a file that merely differs. RenamedFile shows
		// the first rule: SKILL.md is absent from the copy, which alone would be Outdated, but
		// SKILL.markdown is an extra file, so the result is LocallyModified. In the last row A.md
		// differs in size at the same time and B.md is newer as shipped, and B.md decides.
		const FClassifyCase Cases[] = {
			{"NothingInstalled", {Skill}, {}, ESkillState::Missing},
			{"SameFile", {Skill}, {Skill}, ESkillState::UpToDate},
			{"SeveralSame", {Skill, Refs}, {Skill, Refs}, ESkillState::UpToDate},
			{"InstalledListReversed", {Skill, Refs}, {Refs, Skill}, ESkillState::UpToDate},
			{"PathCaseDiffers", {Skill}, {Stat("skill.MD", 100, T0)}, ESkillState::UpToDate},
			{"ShippedOneSecondNewer", {Stat("SKILL.md", 100, T0 + Second)}, {Skill}, ESkillState::UpToDate},
			{"ShippedExactlyTwoSecondsNewer", {Stat("SKILL.md", 100, T0 + Second + Second)}, {Skill}, ESkillState::UpToDate},
			{"InstalledExactlyTwoSecondsNewer", {Skill}, {Stat("SKILL.md", 100, T0 + Second + Second)}, ESkillState::UpToDate},
			{"ShippedJustOverTwoSecondsNewer", {Stat("SKILL.md", 100, T0 + Second + Second + FTimespan(1))}, {Skill}, ESkillState::Outdated},
			{"InstalledJustOverTwoSecondsNewer", {Skill}, {Stat("SKILL.md", 100, T0 + Second + Second + FTimespan(1))}, ESkillState::LocallyModified},
			{"ShippedFourHoursNewerOtherSize", {Stat("SKILL.md", 120, T0 + FourHours)}, {Skill}, ESkillState::Outdated},
			{"ShippedFourHoursNewerSameSize", {Stat("SKILL.md", 100, T0 + FourHours)}, {Skill}, ESkillState::Outdated},
			{"ShippedFileMissingFromCopy", {Skill, Refs}, {Skill}, ESkillState::Outdated},
			{"OneCurrentOneNewer", {Stat("SKILL.md", 120, T0 + FourHours), Refs}, {Skill, Refs}, ESkillState::Outdated},
			{"InstalledFourHoursNewerAndLarger", {Skill}, {Stat("SKILL.md", 140, T0 + FourHours)}, ESkillState::LocallyModified},
			{"OtherSizeSameTime", {Skill}, {Stat("SKILL.md", 99, T0)}, ESkillState::LocallyModified},
			{"ExtraInstalledFile", {Skill}, {Skill, Stat("my-notes.md", 5, T0)}, ESkillState::LocallyModified},
			{"RenamedFile", {Skill}, {Stat("SKILL.markdown", 100, T0)}, ESkillState::LocallyModified},
			{"ExtraFileOutranksOutdated", {Stat("SKILL.md", 100, T0 + FourHours)}, {Skill, Stat("my-notes.md", 5, T0)}, ESkillState::LocallyModified},
			{"OutdatedOutranksModifiedBeforeIt", {Stat("A.md", 1, T0), Stat("B.md", 1, T0 + FourHours)}, {Stat("A.md", 2, T0), Stat("B.md", 1, T0)}, ESkillState::Outdated},
		};
		for (const FClassifyCase& Case : Cases)
		{
			// The rows around two seconds hold for this tolerance only; a different default would
			// move their boundary, which is why the next test pins its value.
			const ESkillState State = TessaronSkillInstall::ClassifySkill(Case.Shipped, Case.Installed, TessaronSkillInstall::DefaultTolerance());
			EXPECT_EQ(State, Case.Expected) << Case.Name << ": " << U8(TessaronSkillInstall::ToString(State));
		}
	}

	// The casts use values that no named enumerator may hold. If a new state takes the value 4, or
	// a new outcome the value 7, and gets a name, these expectations have to move on to a free
	// number.
	TEST(SkillClassify, Names)
	{
		EXPECT_EQ(U8(TessaronSkillInstall::ToString(ESkillState::LocallyModified)), "LocallyModified");
		EXPECT_EQ(U8(TessaronSkillInstall::ToString(static_cast<ESkillState>(4))), "Unknown");
		EXPECT_EQ(U8(TessaronSkillInstall::ToString(ESkillOutcome::PartiallyFailed)), "PartiallyFailed");
		EXPECT_EQ(U8(TessaronSkillInstall::ToString(ESkillOutcome::PluginNotMounted)), "PluginNotMounted");
		EXPECT_EQ(U8(TessaronSkillInstall::ToString(static_cast<ESkillOutcome>(7))), "Unknown");
		EXPECT_EQ(TessaronSkillInstall::DefaultTolerance(), FTimespan::FromSeconds(2.0));
	}

	// Identity and time of every entry below a folder: a run that writes nothing leaves it equal.
	std::map<std::string, std::pair<ino_t, int64_t>> Snapshot(const fs::path& Dir)
	{
		std::map<std::string, std::pair<ino_t, int64_t>> Entries;
		for (const std::string& Entry : TreeOf(Dir))
		{
			struct stat St{};
			// lstat describes a link itself rather than its target, so replacing a link by a
			// folder, or the reverse, shows up as a change.
			lstat((Dir / Entry).c_str(), &St);
			// The inode number reveals a file that was deleted and written again even if its bytes
			// and time were restored. Seconds and nanoseconds are joined in one number; a time in
			// 2025 gives about 1.75e18, well within the int64 limit of about 9.2e18.
			Entries[Entry] = {St.st_ino, static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec};
		}
		return Entries;
	}

	// Gives each test a mounted plug-in that ships nothing yet, plus the paths of both sinks.
	// Since every shipped skill goes to two sinks, the counters in the results count a skill once
	// per sink: three skills make six.
	class SkillInstall : public FProjectTest
	{
	protected:
		void SetUp() override
		{
			// An override hides the base version, so it has to be called explicitly, and before
			// Root is used for the plug-in path.
			FProjectTest::SetUp();
			PluginDir = Root / "Engine" / "Plugins" / "Dravik";
			MountPlugin(PluginDir);
		}

		fs::path Shipped(const std::string& Relative) const { return PluginDir / "Skills" / Relative; }
		fs::path Claude() const { return ProjectDir / ".claude" / "skills"; }
		fs::path Agents() const { return ProjectDir / ".agents" / "skills"; }

		// Writes one shipped file and then back-dates it. The order matters, because writing sets
		// the time to now. A failed assertion here leaves this helper only; the calling test
		// carries on with the failure recorded.
		void Ship(const std::string& Relative, const std::string& Bytes, FDateTime Time = T0)
		{
			WriteBytes(Shipped(Relative), Bytes);
			ASSERT_TRUE(IFileManager::Get().SetTimeStamp(*F(Shipped(Relative).string()), Time));
		}

		// The beta skill has two files, one of them in a subfolder, so a copy that is not
		// recursive or a counter that counts files would show: four files, yet three skills.
		void ShipThree()
		{
			Ship("alpha/SKILL.md", "# alpha\n");
			Ship("beta/SKILL.md", "# beta\nSee references.\n");
			Ship("beta/references/pbr-values.md", "albedo 0.04\n");
			Ship("gamma/SKILL.md", "# gamma\n");
		}

		fs::path PluginDir;
	};

	TEST_F(SkillInstall, FreshProjectThenNothingToDo)
	{
		ShipThree();
		const auto First = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(First.Outcome, ESkillOutcome::Installed);
		// Three skills in each of two sinks. Files are not counted, or this would be 8.
		EXPECT_EQ(First.NumInstalled, 6);
		EXPECT_EQ(First.NumUpdated, 0);
		EXPECT_EQ(First.NumUpToDate, 0);
		ASSERT_EQ(First.Sinks.Num(), 2);
		EXPECT_EQ(U8(First.Sinks[0]), Claude().string());
		EXPECT_EQ(U8(First.Sinks[1]), Agents().string());
		EXPECT_TRUE(First.Detail.IsEmpty());
		for (const fs::path& Sink : {Claude(), Agents()})
		{
			EXPECT_EQ(TreeOf(Sink), (std::set<std::string>{"alpha", "alpha/SKILL.md", "beta", "beta/SKILL.md", "beta/references",
				"beta/references/pbr-values.md", "gamma", "gamma/SKILL.md"}));
			EXPECT_EQ(ReadBytes(Sink / "beta" / "references" / "pbr-values.md"), "albedo 0.04\n");
			// The copy has to keep the shipped time. With the time of the install instead, it
			// would look newer than its source by more than the tolerance, and the next run would
			// take it for a local edit.
			EXPECT_EQ(IFileManager::Get().GetTimeStamp(*F((Sink / "beta" / "SKILL.md").string())), T0);
		}

		// Covers folders as well as files, so even a staging folder made and removed again would
		// show, through the changed time of the sink folder around it.
		const auto Before = Snapshot(ProjectDir);
		// This local hides the one-second constant of the same name for the rest of the test.
		const auto Second = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Second.Outcome, ESkillOutcome::UpToDate);
		EXPECT_EQ(Second.NumUpToDate, 6);
		EXPECT_EQ(Second.NumInstalled + Second.NumUpdated, 0);
		EXPECT_EQ(Snapshot(ProjectDir), Before);
	}

	TEST_F(SkillInstall, HandEditedCopyIsReplacedAndNamedOnce)
	{
		ShipThree();
		TessaronSkillInstall::EnsureSkillsInstalled();
		// The edited file gets the current time and another size, so it differs from the shipped
		// one in both respects.
		WriteBytes(Claude() / "beta" / "SKILL.md", "# beta, my version\n");
		// In the second sink an extra file joins the edited one, which makes beta modified in both
		// sinks for partly different reasons.
		WriteBytes(Agents() / "beta" / "my-notes.md", "mine\n");
		WriteBytes(Agents() / "beta" / "SKILL.md", "# beta, edited too\n");

		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed);
		// The counters go by sink, so beta counts twice here, and alpha and gamma make up the four
		// that are up to date. OverwrittenSkills goes by name and lists beta once.
		EXPECT_EQ(Result.NumUpdated, 2);
		EXPECT_EQ(Result.NumUpToDate, 4);
		ASSERT_EQ(Result.OverwrittenSkills.Num(), 1);
		EXPECT_EQ(U8(Result.OverwrittenSkills[0]), "beta");
		EXPECT_EQ(ReadBytes(Claude() / "beta" / "SKILL.md"), "# beta\nSee references.\n");
		EXPECT_EQ(ReadBytes(Agents() / "beta" / "SKILL.md"), "# beta\nSee references.\n");
		// An update replaces the whole skill folder rather than merging into it, so files the user
		// added inside a shipped skill's folder go too.
		EXPECT_FALSE(fs::exists(Agents() / "beta" / "my-notes.md"));
	}

	TEST_F(SkillInstall, NewerShippedSkillIsUpdatedWithoutBeingCalledOverwritten)
	{
		ShipThree();
		TessaronSkillInstall::EnsureSkillsInstalled();
		// Only the shipped side moves forward; the copies keep T0 and become Outdated. That is an
		// ordinary update, so gamma must not appear among the overwritten skills, a list meant for
		// copies that were changed locally.
		Ship("gamma/SKILL.md", "# gamma v2\n", T0 + FourHours);
		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed);
		EXPECT_EQ(Result.NumUpdated, 2);
		EXPECT_EQ(Result.OverwrittenSkills.Num(), 0);
		EXPECT_EQ(ReadBytes(Agents() / "gamma" / "SKILL.md"), "# gamma v2\n");
	}

	TEST_F(SkillInstall, UsersOwnSkillIsNeverTouched)
	{
		ShipThree();
		WriteBytes(Claude() / "mine" / "SKILL.md", "# my own\n");
		// The name begins like the shipped alpha, so matching skill folders by prefix instead of
		// by full name would damage it.
		WriteBytes(Claude() / "alpha-extra" / "SKILL.md", "# someone else's\n");
		const auto Before = Snapshot(Claude() / "mine");
		TessaronSkillInstall::EnsureSkillsInstalled();
		// The first run installs and the second finds everything current; the user's folders must
		// survive both paths.
		TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Snapshot(Claude() / "mine"), Before);
		EXPECT_EQ(ReadBytes(Claude() / "mine" / "SKILL.md"), "# my own\n");
		EXPECT_EQ(ReadBytes(Claude() / "alpha-extra" / "SKILL.md"), "# someone else's\n");
	}

	TEST_F(SkillInstall, SinkThatCannotBeCreated)
	{
		ShipThree();
		// A plain file at .agents makes it impossible to create .agents/skills below it.
		WriteBytes(ProjectDir / ".agents", "a file where the folder should be");
		const auto Partial = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Partial.Outcome, ESkillOutcome::PartiallyFailed);
		EXPECT_EQ(Partial.NumInstalled, 3);
		ASSERT_EQ(Partial.FailedSinks.Num(), 1);
		EXPECT_EQ(U8(Partial.FailedSinks[0]), Agents().string());
		// The message names the sink that was wanted and then the path component that is in the
		// way. Each entry in Detail ends with a semicolon and a space, so several can follow one
		// another.
		EXPECT_EQ(U8(Partial.Detail), "could not create " + Agents().string() + ": '" + (ProjectDir / ".agents").string() + "' is not a folder; ");
		EXPECT_EQ(ReadBytes(ProjectDir / ".agents"), "a file where the folder should be");

		// The first run created this folder, so it has to go before a file can take its name. With
		// both sinks blocked the outcome is Failed instead of PartiallyFailed.
		fs::remove_all(ProjectDir / ".claude");
		WriteBytes(ProjectDir / ".claude", "x");
		const auto Failed = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Failed.Outcome, ESkillOutcome::Failed);
		EXPECT_EQ(Failed.FailedSinks.Num(), 2);
	}

	TEST_F(SkillInstall, FailedCopyIsNamedAndTheOthersGoOn)
	{
		ShipThree();
		// A file where this process would stage alpha: its staging folder cannot be made.
		const fs::path Blocker = Claude() / ("alpha." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".dravik-tmp");
		// The blocker is a file, and the staging sweep removes folders and links but leaves files,
		// so it is still in the way when alpha is staged.
		WriteBytes(Blocker, "x");
		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::PartiallyFailed);
		// Six copies less the one of alpha in the first sink. The same skill still installs in the
		// other sink, since a failure ends that single copy and not the run.
		EXPECT_EQ(Result.NumInstalled, 5);
		ASSERT_EQ(Result.FailedSkills.Num(), 1);
		EXPECT_EQ(U8(Result.FailedSkills[0]), "alpha");
		EXPECT_EQ(U8(Result.Detail), "alpha: could not create " + Blocker.string() + ": '" + Blocker.string() + "' is not a folder; ");
		EXPECT_FALSE(fs::exists(Claude() / "alpha"));
		EXPECT_TRUE(fs::exists(Agents() / "alpha" / "SKILL.md"));
	}

	// Returns the id of a process that has already ended. Waiting for the child is essential:
	// until it is reaped it stays a zombie, whose id still counts as existing.
	pid_t DeadProcessId()
	{
		const pid_t Child = fork();
		if (Child == 0)
		{
			// Leaves without running exit handlers or flushing the buffers inherited from the test
			// process, which would otherwise print its pending output twice.
			_exit(0);
		}
		int Status = 0;
		waitpid(Child, &Status, 0);
		return Child;
	}

	TEST_F(SkillInstall, StagingSweepSparesAnotherRunningEditor)
	{
		ShipThree();
		const std::string Own = std::to_string(FPlatformProcess::GetCurrentProcessId());
		// The parent of the test process stands in for another editor: its id differs from ours
		// and belongs to a running process.
		const std::string Live = std::to_string(getppid());
		const std::string Dead = std::to_string(DeadProcessId());
		// The last two names carry no usable process id: one has none at all and the other has
		// 12ab, which is not a number throughout. Both count as stale. Our own id counts as stale
		// as well, since a folder found at the start of a run is left over from an earlier one.
		for (const std::string& Name : {"alpha." + Dead + ".dravik-tmp", "beta." + Own + ".dravik-tmp", "gamma." + Live + ".dravik-tmp",
				 std::string("old.dravik-tmp"), std::string("x.12ab.dravik-tmp")})
		{
			// Each folder holds a file, so removing it has to be recursive.
			WriteBytes(Agents() / Name / "SKILL.md", "partial");
		}
		// The suffix alone does not condemn an entry; a plain file with it stays.
		WriteBytes(Agents() / "notes.dravik-tmp", "a file, not a staging folder");

		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed);
		const std::set<std::string> Left = TreeOf(Agents());
		EXPECT_EQ(Left.count("alpha." + Dead + ".dravik-tmp"), 0u);
		EXPECT_EQ(Left.count("beta." + Own + ".dravik-tmp"), 0u);
		EXPECT_EQ(Left.count("old.dravik-tmp"), 0u);
		EXPECT_EQ(Left.count("x.12ab.dravik-tmp"), 0u);
		// Looks for the file inside, because a folder that was emptied but kept would also ruin
		// the other process's copy.
		EXPECT_EQ(Left.count("gamma." + Live + ".dravik-tmp/SKILL.md"), 1u) << "another editor's copy in progress was removed";
		EXPECT_EQ(Left.count("notes.dravik-tmp"), 1u);
	}

	// Links the project brought along at staging names (this process's own, whose id can be guessed, and a
	// stale one) are removed as links: the folders they name are neither written into nor emptied, and the
	// installed copy is a folder of its own.
	TEST_F(SkillInstall, LinksAtStagingNamesAreRemovedNotFollowed)
	{
		ShipThree();
		const fs::path Elsewhere = Root / "elsewhere";
		// Uses the same file name as the shipped skill on purpose: a copy written through the link
		// would replace these bytes, and a cleanup that followed it would delete them.
		WriteBytes(Elsewhere / "SKILL.md", "the user's own notes\n");
		fs::create_directories(Claude());
		const std::string Own = "alpha." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".dravik-tmp";
		fs::create_directory_symlink(Elsewhere, Claude() / Own);
		fs::create_directory_symlink(Elsewhere, Claude() / "stale.dravik-tmp");

		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed) << U8(Result.Detail);
		EXPECT_EQ(Result.NumInstalled, 6);
		EXPECT_EQ(TreeOf(Elsewhere), (std::set<std::string>{"SKILL.md"}));
		EXPECT_EQ(ReadBytes(Elsewhere / "SKILL.md"), "the user's own notes\n");
		// Had the link been used as the staging folder and then moved into place, alpha itself
		// would now be a link.
		EXPECT_FALSE(fs::is_symlink(Claude() / "alpha"));
		EXPECT_EQ(ReadBytes(Claude() / "alpha" / "SKILL.md"), "# alpha\n");
		// symlink_status looks at the link itself. A plain exists on the path would follow it and
		// report a dangling link as absent.
		EXPECT_FALSE(fs::exists(fs::symlink_status(Claude() / Own)));
		EXPECT_FALSE(fs::exists(fs::symlink_status(Claude() / "stale.dravik-tmp")));
	}

	TEST_F(SkillInstall, EarlyOutcomes)
	{
		// Skills are shipped and the plug-in is mounted, so the switch is the sole reason for
		// stopping.
		Settings->bAutoInstallSkills = false;
		ShipThree();
		auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Disabled);
		EXPECT_TRUE(Result.Sinks.IsEmpty());
		EXPECT_FALSE(fs::exists(ProjectDir / ".claude"));

		Settings->bAutoInstallSkills = true;
		// Undoes the mount made in SetUp. The shipped files are still on disk, but without the
		// plug-in's base folder the installer has no way to find them.
		StandIn::ResetPlugins();
		Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::PluginNotMounted);
		EXPECT_EQ(U8(Result.Detail), "plugin base dir unavailable");
		// An early outcome must come before any sink folder is created.
		EXPECT_FALSE(fs::exists(ProjectDir / ".claude"));
	}

	TEST_F(SkillInstall, SourceMissing)
	{
		auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::SourceMissing);
		EXPECT_EQ(U8(Result.Detail), "no skill directories under " + (PluginDir / "Skills").string());

		// Folders without files, even with a subfolder, do not count as skills, and neither does a
		// loose file next to them. The detail differs from the first case, which had no skill
		// folders at all.
		fs::create_directories(Shipped("empty-one"));
		fs::create_directories(Shipped("empty-two/references"));
		WriteBytes(Shipped("README.md"), "not a skill");
		Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::SourceMissing);
		EXPECT_EQ(U8(Result.Detail), "every skill directory under " + (PluginDir / "Skills").string() + " is empty");
		EXPECT_FALSE(fs::exists(Claude()));

		// One real skill is enough for the run to proceed. The empty folders are then passed over:
		// the count is 2, one skill in two sinks, and no empty folder appears in a sink.
		Ship("real/SKILL.md", "# real\n");
		Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed);
		EXPECT_EQ(Result.NumInstalled, 2);
		EXPECT_FALSE(fs::exists(Claude() / "empty-one"));
	}

	TEST_F(SkillInstall, ShippedNamesAndStats)
	{
		// Files are shipped out of order, both the skills and the files inside gamma, so the
		// expected order below comes from sorting and not from creation.
		Ship("beta/SKILL.md", "b");
		Ship("Alpha/SKILL.md", "a");
		Ship("gamma/b.md", "bb");
		Ship("gamma/A.md", "a");
		Ship("gamma/references/x.md", "xxx", T0 + FourHours);
		WriteBytes(Shipped("loose.md"), "x");
		const TArray<FString> Names = TessaronSkillInstall::GetShippedSkillNames();
		ASSERT_EQ(Names.Num(), 3);
		EXPECT_EQ(U8(Names[0]), "Alpha");
		EXPECT_EQ(U8(Names[1]), "beta");
		EXPECT_EQ(U8(Names[2]), "gamma");

		TArray<FSkillFileStat> Files;
		ASSERT_TRUE(TessaronSkillInstall::StatSkillDir(F(Shipped("gamma").string()), Files));
		ASSERT_EQ(Files.Num(), 3);
		EXPECT_EQ(U8(Files[0].RelativePath), "A.md");
		EXPECT_EQ(U8(Files[1].RelativePath), "b.md");
		EXPECT_EQ(Files[1].Size, 2);
		// Relative paths use forward slashes and include the subfolder, which lets shipped and
		// installed lists be matched by path.
		EXPECT_EQ(U8(Files[2].RelativePath), "references/x.md");
		EXPECT_EQ(Files[2].ModifiedTime, T0 + FourHours);

		// Puts an entry in the array beforehand to show that a failed call clears it, so a caller
		// does not go on with files from an earlier folder.
		Files.Add(Stat("stale", 1, T0));
		EXPECT_FALSE(TessaronSkillInstall::StatSkillDir(F((Root / "nowhere").string()), Files));
		EXPECT_EQ(Files.Num(), 0);

		const TArray<FString> Sinks = TessaronSkillInstall::GetProjectSkillSinks();
		ASSERT_EQ(Sinks.Num(), 2);
		EXPECT_EQ(U8(Sinks[0]), Claude().string());
		EXPECT_EQ(U8(Sinks[1]), Agents().string());
	}
}

namespace
{
	// The user may keep .claude, .agents or .claude/skills elsewhere and link them into the project: the skills are
	// installed where the link leads, beside the user's own files there, and the link stays a link. A link at a
	// skill's own folder is the user's and stays.
	TEST_F(SkillInstall, SkillsAreInstalledThroughTheUsersLinkedFolders)
	{
		const fs::path Outside = Root / "outside";
		struct FCase
		{
			const char* Name;
			fs::path Link; // made a link to Outside
			fs::path SinkThere; // where one sink's skills land
		};
		// A link at .claude or .agents leaves the skills part to be created behind it, so the
		// copies land in Outside/skills. A link at .claude/skills is the sink itself, so they land
		// directly in Outside, beside notes.md.
		const std::vector<FCase> Cases = {
			{"a linked .claude", ProjectDir / ".claude", Outside / "skills"},
			{"a linked .claude/skills", Claude(), Outside},
			{"a linked .agents", ProjectDir / ".agents", Outside / "skills"},
		};
		ShipThree();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// remove_all on a link deletes the link and not its target, so Outside needs its own
			// removal further down to start each case afresh.
			fs::remove_all(ProjectDir / ".claude");
			fs::remove_all(ProjectDir / ".agents");
			fs::remove_all(Outside);
			WriteBytes(Outside / "notes.md", "mine\n");
			// Needed for the .claude/skills case, where .claude has to exist as a real folder
			// before a link can be made in it.
			fs::create_directories(Case.Link.parent_path());
			fs::create_directory_symlink(Outside, Case.Link);

			const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
			EXPECT_EQ(Result.Outcome, ESkillOutcome::Installed) << U8(Result.Detail);
			EXPECT_EQ(Result.FailedSinks.Num(), 0);
			EXPECT_EQ(Result.NumInstalled, 6);
			for (const fs::path& Sink : {Claude(), Agents()})
			{
				EXPECT_EQ(ReadBytes(Sink / "alpha" / "SKILL.md"), "# alpha\n") << Sink;
			}
			// Reads by the real path rather than through the link, which proves that the files
			// arrived where the link leads.
			EXPECT_EQ(ReadBytes(Case.SinkThere / "beta" / "references" / "pbr-values.md"), "albedo 0.04\n");
			EXPECT_EQ(ReadBytes(Outside / "notes.md"), "mine\n");
			EXPECT_TRUE(fs::is_symlink(Case.Link)) << "the user's link stays a link";
		}

		// A link at one skill's own folder is refused for that skill only.
		fs::remove_all(ProjectDir / ".claude");
		fs::remove_all(ProjectDir / ".agents");
		fs::remove_all(Outside);
		// Here the user's own alpha sits behind the link, with content unlike the shipped one, so
		// any write through the link would show.
		WriteBytes(Outside / "skills" / "alpha" / "SKILL.md", "# my alpha\n");
		fs::create_directories(Claude());
		fs::create_directory_symlink(Outside / "skills" / "alpha", Claude() / "alpha");
		const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
		EXPECT_EQ(Result.Outcome, ESkillOutcome::PartiallyFailed) << U8(Result.Detail);
		ASSERT_EQ(Result.FailedSkills.Num(), 1);
		EXPECT_EQ(U8(Result.FailedSkills[0]), "alpha");
		// Unlike a locally edited folder, which is replaced, a linked one is refused, and the
		// detail tells the user how to get the shipped skill after all.
		EXPECT_EQ(U8(Result.Detail), "alpha: did not replace " + (Claude() / "alpha").string()
			+ ": it is a link, left as it is with what it leads to; remove the link to have the shipped skill installed there; ");
		EXPECT_TRUE(fs::is_symlink(Claude() / "alpha"));
		EXPECT_EQ(ReadBytes(Outside / "skills" / "alpha" / "SKILL.md"), "# my alpha\n");
		EXPECT_EQ(ReadBytes(Agents() / "alpha" / "SKILL.md"), "# alpha\n");
	}
}

namespace
{
	// A sink the user linked to a disk that is not mounted: nothing is made where the link leads, and the detail
	// names the link and what to do, beside the sink that installs as usual.
	TEST_F(SkillInstall, ASinkLinkedToNothingIsNamedWithWhatToDo)
	{
		// This folder is not created anywhere in the test, so the links below lead to nothing.
		const fs::path Unmounted = Root / "unmounted";
		struct FCase
		{
			const char* Name;
			fs::path Link;
		};
		// Both links affect the .claude sink, one at its parent and one at the sink itself. The
		// .agents sink stays free in both cases, hence three installs each time.
		const FCase Cases[] = {
			{"a linked .claude", ProjectDir / ".claude"},
			{"a linked .claude/skills", Claude()},
		};
		ShipThree();
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			fs::remove_all(ProjectDir / ".claude");
			fs::remove_all(ProjectDir / ".agents");
			fs::create_directories(Case.Link.parent_path());
			fs::create_directory_symlink(Unmounted, Case.Link);

			const auto Result = TessaronSkillInstall::EnsureSkillsInstalled();
			EXPECT_EQ(Result.Outcome, ESkillOutcome::PartiallyFailed) << U8(Result.Detail);
			EXPECT_EQ(Result.NumInstalled, 3) << "the other sink installs";
			EXPECT_EQ(ReadBytes(Agents() / "alpha" / "SKILL.md"), "# alpha\n");
			// The message gives the sink first and the faulty link second. For a linked .claude
			// these are different paths, and the user needs the second to know what to repair.
			EXPECT_EQ(U8(Result.Detail), "could not create " + Claude().string() + ": '" + Case.Link.string()
				+ "' is a symbolic link that leads to no folder (to nothing, or to a file); make it lead to a folder, or remove it, and try again; ");
			EXPECT_FALSE(fs::exists(Unmounted)) << "nothing made where the link leads";
			EXPECT_TRUE(fs::is_symlink(Case.Link));
		}
	}
}
