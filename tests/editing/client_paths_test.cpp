// The disk paths a client names, judged as the plug-in's own writes are: the user's linked folders on the way are
// followed, what stands at the path's own name is looked at as it is, and a project opened through a link answers
// to both spellings of its folder.
#include "PackageTestProject.h"

#include "TessaronOutputPath.h"

#include <sys/stat.h>

using namespace PackageTest;

namespace
{
	const char* const Outside = "outside: the caller's own words";

	// A project laid out as users lay theirs out: Saved/ and Intermediate/ kept on another disk and linked back,
	// with a file in each, beside the files an agent should not be handed through.
	class ClientPaths : public FPackageTestProject
	{
	protected:
		void SetUp() override
		{
			FPackageTestProject::SetUp();
			OsTest::WriteBytes(ProjectPath("SourceArt/ref.png"), "png");
			OsTest::WriteBytes(ProjectPath("SourceArt/notes.txt"), "a file, not a folder");
			for (const char* Linked : {"Saved", "Intermediate"})
			{
				std::filesystem::create_directories(Disk(Linked));
				std::filesystem::create_directory_symlink(Disk(Linked), ProjectPath(Linked));
			}
			OsTest::WriteBytes(Disk("Saved/Imports/ref.png"), "png");
			OsTest::WriteBytes(Disk("Intermediate/TessaronAssetGen/fal/job/cutout.png"), "png");
			std::filesystem::create_symlink(Disk("Saved/Imports/ref.png"), ProjectPath("SourceArt/linked.png"));
			std::filesystem::create_directory_symlink(Temp.Path("Nowhere"), ProjectPath("SourceArt/gone"));
			ASSERT_EQ(::mkfifo(ProjectPath("SourceArt/pipe.png").c_str(), 0600), 0);
			OsTest::WriteBytes(Temp.Path("Elsewhere/x.png"), "png");
		}

		std::string ProjectPath(const std::string& Relative) const { return Temp.Path("Proj/" + Relative); }
		std::string Disk(const std::string& Relative) const { return Temp.Path("Disk/" + Relative); }

		// The project opened as <temp>/Opened, a link to <temp>/Proj; the project's real folder is returned.
		std::string OpenThroughALink()
		{
			std::filesystem::create_directory_symlink(Temp.Path("Proj"), Temp.Path("Opened"));
			StandIn::SetProjectFile(Temp.File("Opened/Proj.uproject"));
			return std::filesystem::canonical(Temp.Path("Proj")).string();
		}

		struct FCase
		{
			std::string Path;
			std::string Accepted; // the full path given back; empty: refused
			std::string Error;    // the refusal, whole
		};

		static void ExpectSentOn(const FCase& Case)
		{
			SCOPED_TRACE(Case.Path);
			FString Full;
			FString Error;
			const bool bAccepted = Tessaron::OutputPath::ResolveInsideProject(F(Case.Path), Full, Error, [](const FString&) { return FString(F(Outside)); });
			EXPECT_EQ(bAccepted, !Case.Accepted.empty()) << U8(Error);
			EXPECT_EQ(U8(bAccepted ? Full : Error), bAccepted ? Case.Accepted : Case.Error);
		}

		// What the editor says of a link at the name a client gave, and what to name instead: for a file a tool reads,
		// a file that is no link.
		static std::string LinkRefusal(const std::string& Path, const std::string& Link, const std::string& Folder,
			const std::string& Advice = "name a file inside '%' that is no link (a copy of what the link leads to will do)")
		{
			return "'" + Path + "' names the symbolic link '" + Link + "'; a path a client names may lead through folders the user linked, but never "
				"through a link at its own name: " + Advice.substr(0, Advice.find('%')) + Folder + Advice.substr(Advice.find('%') + 1);
		}
	};
}

// A file a tool reads and sends on (an image to fal, a voice sample, a heightmap, a folder to import): the linked
// Saved/ and Intermediate/ are the project's, so a file the editor staged there itself, or one the agent copied
// there as a refusal advised, is taken; a link at the file's own name, a FIFO, a folder on the way that leads
// nowhere and a path whose ".." leaves the project are not.
TEST_F(ClientPaths, AFileSentOnMayLeadThroughTheUsersLinkedFolders)
{
	const std::string Root = Temp.Path("Proj");
	const FCase Cases[] = {
		{"SourceArt/ref.png", ProjectPath("SourceArt/ref.png"), ""},
		{ProjectPath("SourceArt/ref.png"), ProjectPath("SourceArt/ref.png"), ""},
		{"Saved/Imports/ref.png", ProjectPath("Saved/Imports/ref.png"), ""},
		{ProjectPath("Intermediate/TessaronAssetGen/fal/job/cutout.png"), ProjectPath("Intermediate/TessaronAssetGen/fal/job/cutout.png"), ""},
		{"Saved/Imports/not-yet.png", ProjectPath("Saved/Imports/not-yet.png"), ""},
		{"SourceArt/linked.png", "", LinkRefusal("SourceArt/linked.png", ProjectPath("SourceArt/linked.png"), Root)},
		{"SourceArt/pipe.png", "",
			"'SourceArt/pipe.png' names '" + ProjectPath("SourceArt/pipe.png") + "', a FIFO, socket or device, which is never read or written: name a "
				"regular file inside '" + Root + "'"},
		{"SourceArt/gone/ref.png", "",
			"'SourceArt/gone/ref.png' cannot be used: '" + ProjectPath("SourceArt/gone") + "' is a symbolic link that leads to no folder (to nothing, or "
				"to a file); make it lead to a folder, or remove it, and try again; name a path inside '" + Root + "' whose folders on the way "
				"are folders or links to folders"},
		{"SourceArt/notes.txt/ref.png", "",
			"'SourceArt/notes.txt/ref.png' cannot be used: '" + ProjectPath("SourceArt/notes.txt") + "' is not a folder; name a path inside '"
				+ Root + "' whose folders on the way are folders or links to folders"},
		{"Saved/../../Elsewhere/x.png", "", Outside},
		{Temp.Path("Elsewhere/x.png"), "", Outside},
		// Where a link leads is not a spelling of the project.
		{Disk("Saved/Imports/ref.png"), "", Outside},
		{Temp.Path("Proj"), "", Outside},
		{Temp.Path("Proj2/x.png"), "", Outside},
		{"", "", Outside},
	};
	for (const FCase& Case : Cases)
	{
		ExpectSentOn(Case);
	}
}

// A project opened through a link (a folder of links to the user's projects) has two spellings: the one the editor
// was given and the real one, which is what an agent's shell reports as its working folder. Both name the same
// files; the path is handed back in the editor's spelling.
TEST_F(ClientPaths, AProjectOpenedThroughALinkAnswersToItsRealFolderToo)
{
	const std::string Real = OpenThroughALink();
	const std::string Opened = Temp.Path("Opened");
	const FCase Cases[] = {
		{Opened + "/SourceArt/ref.png", Opened + "/SourceArt/ref.png", ""},
		{"SourceArt/ref.png", Opened + "/SourceArt/ref.png", ""},
		{Real + "/SourceArt/ref.png", Opened + "/SourceArt/ref.png", ""},
		{Real + "/Saved/Imports/ref.png", Opened + "/Saved/Imports/ref.png", ""},
		{Real + "/Saved/../SourceArt/ref.png", Opened + "/SourceArt/ref.png", ""},
		{Real + "/SourceArt/linked.png", "", LinkRefusal(Real + "/SourceArt/linked.png", Opened + "/SourceArt/linked.png", Opened)},
		{Real + "/../Elsewhere/x.png", "", Outside},
		{Real, "", Outside},
		{Real + "2/x.png", "", Outside},
	};
	for (const FCase& Case : Cases)
	{
		ExpectSentOn(Case);
	}
}

// An agent whose shell reached the project through a link outside it (a folder of links to the user's work) names
// the project's files by that link's name, the editor having been opened on the real folder or through a link of
// its own. The folders up to the project are followed; from there the path is judged as any inside path, the
// user's links in the project followed and the path's own name looked at as it is. What a link leading out of the
// project reaches, a link at the path's own name outside, and a ".." that leaves the project stay outside.
TEST_F(ClientPaths, APathThroughALinkOutsideTheProjectThatLeadsToItIsTheProjectsPath)
{
	const std::string Root = Temp.Path("Proj");
	std::filesystem::create_directories(Temp.Path("Links"));
	std::filesystem::create_directory_symlink(Temp.Path(""), Temp.Path("Links/ParentLink"));
	std::filesystem::create_directory_symlink(Temp.Path("Proj"), Temp.Path("Links/ProjLink"));
	std::filesystem::create_directory_symlink(Temp.Path("Proj/SourceArt"), Temp.Path("Links/ArtLink"));
	std::filesystem::create_directory_symlink(Temp.Path("Disk"), Temp.Path("Links/DiskLink"));
	std::filesystem::create_symlink(ProjectPath("SourceArt/ref.png"), Temp.Path("Links/ref.png"));
	const std::string Parent = Temp.Path("Links/ParentLink");
	const std::string Through = Temp.Path("Links/ProjLink");
	const FCase Cases[] = {
		{Parent + "/Proj/SourceArt/ref.png", ProjectPath("SourceArt/ref.png"), ""},
		{Through + "/SourceArt/ref.png", ProjectPath("SourceArt/ref.png"), ""},
		{Through + "/Saved/Imports/ref.png", ProjectPath("Saved/Imports/ref.png"), ""},
		{Through + "/Intermediate/TessaronAssetGen/fal/job/cutout.png", ProjectPath("Intermediate/TessaronAssetGen/fal/job/cutout.png"), ""},
		{Through + "/Saved/Imports/not-yet.png", ProjectPath("Saved/Imports/not-yet.png"), ""},
		{Temp.Path("Links/ArtLink/ref.png"), ProjectPath("SourceArt/ref.png"), ""},
		{Through + "/SourceArt/linked.png", "", LinkRefusal(Through + "/SourceArt/linked.png", ProjectPath("SourceArt/linked.png"), Root)},
		{Through + "/SourceArt/pipe.png", "",
			"'" + Through + "/SourceArt/pipe.png' names '" + ProjectPath("SourceArt/pipe.png") + "', a FIFO, socket or device, which is never read or "
				"written: name a regular file inside '" + Root + "'"},
		{Through + "/SourceArt/gone/ref.png", "",
			"'" + Through + "/SourceArt/gone/ref.png' cannot be used: '" + ProjectPath("SourceArt/gone") + "' is a symbolic link that leads to no "
				"folder (to nothing, or to a file); make it lead to a folder, or remove it, and try again; name a path inside '" + Root + "' whose "
				"folders on the way are folders or links to folders"},
		{Through + "/../Elsewhere/x.png", "", Outside},
		{Through + "/Saved/../../Elsewhere/x.png", "", Outside},
		{Parent + "/Elsewhere/x.png", "", Outside},
		{Through, "", Outside},
		{Parent + "/Proj2/x.png", "", Outside},
		// The other disk the project's Saved/ is linked to, reached through a link of its own: not the project.
		{Temp.Path("Links/DiskLink/Saved/Imports/ref.png"), "", Outside},
		// A link at the path's own name is never followed, whatever it leads to.
		{Temp.Path("Links/ref.png"), "", Outside},
	};
	for (const FCase& Case : Cases)
	{
		ExpectSentOn(Case);
	}

	// The same with the editor opened through a link of its own: the path comes back in the editor's spelling.
	OpenThroughALink();
	const std::string Opened = Temp.Path("Opened");
	ExpectSentOn({Through + "/Saved/Imports/ref.png", Opened + "/Saved/Imports/ref.png", ""});
	ExpectSentOn({Parent + "/Proj/SourceArt/ref.png", Opened + "/SourceArt/ref.png", ""});
	ExpectSentOn({Through + "/../Elsewhere/x.png", "", Outside});

	// And where the plug-in writes: a render into the linked Saved/MovieRenders named through the outside link.
	FString Full;
	FString Error;
	EXPECT_TRUE(Tessaron::OutputPath::ResolveInsideFolder(F(Through + "/Saved/MovieRenders/In"), FString(), Tessaron::OutputPath::EClientUse::WriteFolder, Full, Error)) << U8(Error);
	EXPECT_EQ(U8(Full), Opened + "/Saved/MovieRenders/In");
	EXPECT_FALSE(Tessaron::OutputPath::ResolveInsideFolder(F(Through + "/Content/x.glb"), FString(), Tessaron::OutputPath::EClientUse::WriteFile, Full, Error));
	EXPECT_EQ(U8(Error), "output path '" + Through + "/Content/x.glb' is outside the allowed folder '" + Opened + "/Saved'");
}

// Where the plug-in writes at a client's request (Saved/ unless the caller names its folder): below the allowed
// folder the user's links are followed too, so a render into Saved/MovieRenders/In reaches the disk that
// Saved/MovieRenders is linked to; a link or FIFO at the written name is refused, naming it.
TEST_F(ClientPaths, AWrittenPathMayLeadThroughTheUsersLinkedFolders)
{
	std::filesystem::create_directories(Temp.Path("Big"));
	std::filesystem::create_directory_symlink(Temp.Path("Big"), Disk("Saved/MovieRenders"));
	std::filesystem::create_symlink(Temp.Path("Elsewhere/x.png"), Disk("Saved/Mine.glb"));
	ASSERT_EQ(::mkfifo(Disk("Saved/pipe.glb").c_str(), 0600), 0);
	const std::string Saved = ProjectPath("Saved");
	struct FWrite
	{
		std::string Path;
		std::string Folder; // empty: Saved/
		std::string Accepted;
		std::string Error;
		Tessaron::OutputPath::EClientUse Use = Tessaron::OutputPath::EClientUse::WriteFile;
	};
	const FWrite Cases[] = {
		{"Saved/Renders/In", "", Saved + "/Renders/In", "", Tessaron::OutputPath::EClientUse::WriteFolder},
		{"Saved/MovieRenders/In", "", Saved + "/MovieRenders/In", "", Tessaron::OutputPath::EClientUse::WriteFolder},
		{Saved + "/MovieRenders/In/Shot/LS.0001.png", "", Saved + "/MovieRenders/In/Shot/LS.0001.png", ""},
		{"Saved/MovieRenders/In/f.png", "Saved/MovieRenders/In", Saved + "/MovieRenders/In/f.png", ""},
		{"Saved/Mine.glb", "", "",
			"output path " + LinkRefusal("Saved/Mine.glb", Saved + "/Mine.glb", Saved, "name a file inside '%' that is no link (another name beside it will do)")},
		{"Saved/pipe.glb", "", "",
			"output path 'Saved/pipe.glb' names '" + Saved + "/pipe.glb', a FIFO, socket or device, which is never read or written: name a regular "
				"file inside '" + Saved + "', or a name where nothing is yet"},
		{"Saved/../Content/x.glb", "", "", "output path 'Saved/../Content/x.glb' is outside the allowed folder '" + Saved + "'"},
		{"Saved/MovieRenders/../../../Elsewhere/x.glb", "", "",
			"output path 'Saved/MovieRenders/../../../Elsewhere/x.glb' is outside the allowed folder '" + Saved + "'"},
		{"Saved", "", "", "output path 'Saved' is outside the allowed folder '" + Saved + "'"},
	};
	for (const FWrite& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FString Full;
		FString Error;
		const bool bAccepted = Tessaron::OutputPath::ResolveInsideFolder(F(Case.Path), F(Case.Folder), Case.Use, Full, Error);
		EXPECT_EQ(bAccepted, !Case.Accepted.empty()) << U8(Error);
		EXPECT_EQ(U8(bAccepted ? Full : Error), bAccepted ? Case.Accepted : Case.Error);
	}

	// The same folders by the project's real spelling, with the project opened through a link.
	const std::string Real = OpenThroughALink();
	const std::string Opened = Temp.Path("Opened");
	for (const auto& [Path, Accepted] : std::vector<std::pair<std::string, std::string>>{
			 {Real + "/Saved/MovieRenders/In", Opened + "/Saved/MovieRenders/In"},
			 {Opened + "/Saved/MovieRenders/In", Opened + "/Saved/MovieRenders/In"},
		 })
	{
		SCOPED_TRACE(Path);
		FString Full;
		FString Error;
		EXPECT_TRUE(Tessaron::OutputPath::ResolveInsideFolder(F(Path), FString(), Tessaron::OutputPath::EClientUse::WriteFolder, Full, Error)) << U8(Error);
		EXPECT_EQ(U8(Full), Accepted);
	}
	FString Full;
	FString Error;
	EXPECT_FALSE(Tessaron::OutputPath::ResolveInsideFolder(F(Real + "/Content/x.glb"), FString(), Tessaron::OutputPath::EClientUse::WriteFile, Full, Error));
	EXPECT_EQ(U8(Error), "output path '" + Real + "/Content/x.glb' is outside the allowed folder '" + Opened + "/Saved'");
}

// A refusal's advice names a place that works for what the path is for: a file a tool reads is replaced by a copy, a
// folder a render writes into by a folder below the link (the folders on the way may be links) or by the folder it
// leads to when that is inside, a written file by another name; a FIFO is replaced by a regular file, or for what
// is written by a name where nothing is yet, never by a folder where a file is meant. Each advice, followed, is taken.
TEST_F(ClientPaths, EachRefusalAdvisesAPlaceThatWorksForItsUse)
{
	using Tessaron::OutputPath::EClientUse;
	const std::string Saved = ProjectPath("Saved");
	std::filesystem::create_directories(Temp.Path("Big/Shots"));
	std::filesystem::create_directories(Disk("Saved/Renders/Take2"));
	std::filesystem::create_directory_symlink(Temp.Path("Big/Shots"), Disk("Saved/Shots"));
	std::filesystem::create_directory_symlink(ProjectPath("Saved/Renders/Take2"), Disk("Saved/Spelled"));
	std::filesystem::create_symlink(Temp.Path("Elsewhere/x.png"), Disk("Saved/NotAFolder"));
	OsTest::WriteBytes(Disk("Saved/Exports/Hero.glb"), "glb");
	std::filesystem::create_symlink(ProjectPath("Saved/Exports/Hero.glb"), Disk("Saved/Hero.glb"));
	ASSERT_EQ(::mkfifo(Disk("Saved/pipe").c_str(), 0600), 0);
	const std::string Pipe = Saved + "/pipe";
	const std::string Fifo = "'Saved/pipe' names '" + Pipe + "', a FIFO, socket or device, which is never read or written: ";
	struct FAdvice
	{
		const char* Name;
		EClientUse Use;
		std::string Path;
		std::string Reason;   // empty: taken
		std::string Accepted; // the full path given back when taken
	};
	const FAdvice Cases[] = {
		{"a file a tool reads: a copy", EClientUse::ReadFile, "Saved/Hero.glb",
			LinkRefusal("Saved/Hero.glb", Saved + "/Hero.glb", Saved, "name a file inside '%' that is no link (a copy of what the link leads to will do)")},
		{"a folder or file to import: a copy", EClientUse::ReadFileOrFolder, "Saved/Shots",
			LinkRefusal("Saved/Shots", Saved + "/Shots", Saved, "name a file or folder inside '%' that is no link (a copy of what the link leads to will do)")},
		{"a written file whose link leads outside: another name", EClientUse::WriteFile, "Saved/NotAFolder",
			LinkRefusal("Saved/NotAFolder", Saved + "/NotAFolder", Saved, "name a file inside '%' that is no link (another name beside it will do)")},
		{"a written file whose link leads inside: or that file", EClientUse::WriteFile, "Saved/Hero.glb",
			LinkRefusal("Saved/Hero.glb", Saved + "/Hero.glb", Saved,
				"name a file inside '%' that is no link (another name beside it will do, or the file it leads to, '" + Saved + "/Exports/Hero.glb')")},
		{"an output folder whose link leads outside: a folder below it", EClientUse::WriteFolder, "Saved/Shots",
			LinkRefusal("Saved/Shots", Saved + "/Shots", Saved,
				"name a folder inside '%' that is no link: a folder below this one will do, such as '" + Saved + "/Shots/Out', since the folders on the "
				"way may be links")},
		{"an output folder whose link leads inside: or that folder", EClientUse::WriteFolder, "Saved/Spelled",
			LinkRefusal("Saved/Spelled", Saved + "/Spelled", Saved,
				"name a folder inside '%' that is no link: a folder below this one will do, such as '" + Saved + "/Spelled/Out', since the folders on "
				"the way may be links, or the folder it leads to, '" + Saved + "/Renders/Take2'")},
		{"an output folder whose link leads to a file: another name", EClientUse::WriteFolder, "Saved/NotAFolder",
			LinkRefusal("Saved/NotAFolder", Saved + "/NotAFolder", Saved, "name a folder inside '%' that is no link (another name beside it will do)")},
		{"a FIFO read as a file (a heightmap)", EClientUse::ReadFile, "Saved/pipe", Fifo + "name a regular file inside '" + Saved + "'"},
		{"a FIFO read as a folder or file", EClientUse::ReadFileOrFolder, "Saved/pipe", Fifo + "name a regular file or a folder inside '" + Saved + "'"},
		{"a FIFO as a written file", EClientUse::WriteFile, "Saved/pipe", Fifo + "name a regular file inside '" + Saved + "', or a name where nothing is yet"},
		{"a FIFO as an output folder", EClientUse::WriteFolder, "Saved/pipe", Fifo + "name a folder inside '" + Saved + "', or a name where nothing is yet"},
		// The advice followed.
		{"a folder below an output folder's link", EClientUse::WriteFolder, "Saved/Shots/Out", "", Saved + "/Shots/Out"},
		{"the folder an output folder's link leads to", EClientUse::WriteFolder, Saved + "/Renders/Take2", "", Saved + "/Renders/Take2"},
		{"the file a written file's link leads to", EClientUse::WriteFile, Saved + "/Exports/Hero.glb", "", Saved + "/Exports/Hero.glb"},
		{"another name beside the link", EClientUse::WriteFile, "Saved/NotAFolder2", "", Saved + "/NotAFolder2"},
		{"a regular file read", EClientUse::ReadFile, "Saved/Exports/Hero.glb", "", Saved + "/Exports/Hero.glb"},
	};
	for (const FAdvice& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FString Full;
		FString Reason;
		const Tessaron::OutputPath::EClientPath Judged = Tessaron::OutputPath::ResolveClientPath(F(Case.Path), F(Saved), Case.Use, Full, Reason);
		if (Case.Reason.empty())
		{
			EXPECT_EQ(Judged, Tessaron::OutputPath::EClientPath::Inside) << U8(Reason);
			EXPECT_EQ(U8(Full), Case.Accepted);
			continue;
		}
		EXPECT_EQ(Judged, Tessaron::OutputPath::EClientPath::Refused);
		EXPECT_EQ(U8(Reason), Case.Reason);
	}
}
