#include "ProjectState.h"

#include "Containers/UnrealString.h"
#include "OsText.h"
#include "PathOps.h"
#include "StandIn/Project.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace StandIn::Os::Project
{
	namespace
	{
		struct FState
		{
			std::mutex Mutex;
			std::u16string ProjectFile; // empty: default
			std::u16string EngineDir;   // empty: default
			std::u16string NameOverride;
			// Every project path ever handed out stays alive, so references returned earlier stay valid.
			std::deque<FString> ProjectFileHistory;
			std::u16string DefaultRoot;
			pid_t DefaultRootOwner = 0;

			~FState()
			{
				// Only the process that made the default folder removes it (not a forked child).
				if (!DefaultRoot.empty() && DefaultRootOwner == getpid())
				{
					std::error_code Error;
					std::filesystem::remove_all(Utf16ToUtf8(DefaultRoot), Error);
				}
			}
		};

		FState& State()
		{
			static FState Instance;
			return Instance;
		}

		std::u16string ProcessName()
		{
			std::string Name = program_invocation_short_name ? program_invocation_short_name : "standin";
			std::string Clean;
			for (char C : Name)
			{
				const bool bSafe = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' || C == '-';
				Clean.push_back(bSafe ? C : '_');
			}
			return Utf8ToUtf16(Clean.empty() ? std::string("standin") : Clean);
		}

		void MakeTree(const std::u16string& Dir)
		{
			std::error_code Error;
			std::filesystem::create_directories(Utf16ToUtf8(Dir), Error);
		}

		// Caller holds the mutex.
		const std::u16string& DefaultRootLocked(FState& S)
		{
			if (S.DefaultRoot.empty())
			{
				const char* Tmp = std::getenv("TMPDIR");
				std::u16string Root = Utf8ToUtf16((Tmp && *Tmp) ? Tmp : "/tmp");
				PathOps::Append(Root, ProcessName() + u"-" + Utf8ToUtf16(std::to_string(getpid())));
				PathOps::Append(Root, u"");
				S.DefaultRoot = Root;
				S.DefaultRootOwner = getpid();
			}
			return S.DefaultRoot;
		}

		std::u16string DefaultProjectFileLocked(FState& S)
		{
			const std::u16string Name = ProcessName();
			return DefaultRootLocked(S) + Name + u"/" + Name + u".uproject";
		}

		std::u16string DirOf(const std::u16string& File)
		{
			const size_t Slash = File.find_last_of(u'/');
			return Slash == std::u16string::npos ? std::u16string(u"/") : File.substr(0, Slash + 1);
		}
	}

	const FString& ProjectFilePath()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		const std::u16string Current = S.ProjectFile.empty() ? DefaultProjectFileLocked(S) : S.ProjectFile;
		if (S.ProjectFileHistory.empty() || View(S.ProjectFileHistory.back()) != Current)
		{
			S.ProjectFileHistory.push_back(ToFString(Current));
		}
		return S.ProjectFileHistory.back();
	}

	bool IsProjectFileSet()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return !S.ProjectFile.empty();
	}

	std::u16string ProjectDir()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (!S.ProjectFile.empty())
		{
			return DirOf(S.ProjectFile);
		}
		const std::u16string Dir = DirOf(DefaultProjectFileLocked(S));
		MakeTree(Dir);
		return Dir;
	}

	std::u16string EngineDir()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		if (!S.EngineDir.empty())
		{
			return S.EngineDir;
		}
		const std::u16string Dir = DefaultRootLocked(S) + u"Engine/";
		MakeTree(Dir);
		return Dir;
	}

	std::u16string ProjectNameOverride()
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		return S.NameOverride;
	}

	void SetProjectNameOverride(std::u16string Name)
	{
		FState& S = State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.NameOverride = std::move(Name);
	}
}

namespace StandIn
{
	using namespace StandIn::Os;

	void SetProjectFile(const FString& UProjectPath)
	{
		std::u16string Full = PathOps::ToFull(PathOps::CurrentDirectory(), View(UProjectPath));
		while (Full.size() > 1 && Full.back() == u'/')
		{
			Full.pop_back();
		}
		Project::FState& S = Project::State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.ProjectFile = std::move(Full);
		S.NameOverride.clear();
	}

	void SetEngineDir(const FString& InEngineDir)
	{
		std::u16string Full = PathOps::ToFull(PathOps::CurrentDirectory(), View(InEngineDir));
		PathOps::Append(Full, u"");
		Project::FState& S = Project::State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.EngineDir = std::move(Full);
	}

	void ResetProjectAndEngineDirs()
	{
		Project::FState& S = Project::State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		S.ProjectFile.clear();
		S.EngineDir.clear();
		S.NameOverride.clear();
	}

	FString GetDefaultStandInRoot()
	{
		Project::FState& S = Project::State();
		std::lock_guard<std::mutex> Lock(S.Mutex);
		const std::u16string Root = Project::DefaultRootLocked(S);
		Project::MakeTree(Root);
		return ToFString(Root);
	}
}
