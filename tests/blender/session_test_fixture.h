// The fixture of the session tests: the fake Blender as the one the editor finds, Blenders the user started
// (as this user or as another), and the requests the fake was sent.
#pragma once

#include "blender_test_fixture.h"

#include "HAL/PlatformProcess.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace BlenderTest
{
	class FBlenderSessionTest : public FBlenderTest
	{
	protected:
		void TearDown() override
		{
			StopOtherUsers();
			for (FProcHandle& Handle : Started)
			{
				FPlatformProcess::TerminateProc(Handle, true);
				FPlatformProcess::WaitForProc(Handle);
				FPlatformProcess::CloseProc(Handle);
			}
			FBlenderTest::TearDown();
		}

		std::string UseFake(const std::string& ConfigJson = "{}")
		{
			FakePath = PutFake("Blender/blender.exe", ConfigJson);
			FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(FakePath));
			return FakePath;
		}

		// A Blender the user started: the fake run by the test itself, outside the session manager.
		FProcHandle StartOwn(const std::string& Fake, const FString& Params)
		{
			FProcHandle Handle = FPlatformProcess::CreateProc(*F(Fake), *Params, false, true, true, nullptr, 0, nullptr, nullptr);
			Started.push_back(Handle);
			return Handle;
		}

		static bool WaitForListener(int32 Port)
		{
			for (int32 Attempt = 0; Attempt < 100; ++Attempt)
			{
				FBlenderBridgeClient Probe(Port, FString(), true);
				FString Error;
				if (Probe.Connect(0.2, Error))
				{
					return true;
				}
				FPlatformProcess::Sleep(0.05f);
			}
			return false;
		}

		std::vector<std::string> RequestTypes() const
		{
			std::vector<std::string> Types;
			std::string Log = FakeLog(FakePath, "requests.log");
			size_t Start = 0;
			while (Start < Log.size())
			{
				const size_t End = Log.find('\n', Start);
				Types.push_back(Str(Json(Log.substr(Start, End - Start).c_str()), TEXT("type")));
				Start = End + 1;
			}
			return Types;
		}

		// A bridge of another OS user ("nobody"): the fake run under that uid, in a folder it may write its logs to.
		std::string StartAsOtherUser(const std::string& Relative, const std::vector<std::string>& Args)
		{
			std::filesystem::permissions(Temp.Path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
				std::filesystem::perm_options::add);
			const std::string Fake = PutFake(Relative);
			const std::filesystem::path Folder = std::filesystem::path(Fake).parent_path();
			for (std::filesystem::path Part = Folder; Part.string().size() > Temp.Path().size(); Part = Part.parent_path())
			{
				std::filesystem::permissions(Part, std::filesystem::perms::all);
			}
			std::filesystem::permissions(Fake, std::filesystem::perms::all);
			std::vector<std::string> Argv = {"python3", Fake};
			Argv.insert(Argv.end(), Args.begin(), Args.end());
			std::vector<char*> Pointers;
			for (std::string& Arg : Argv)
			{
				Pointers.push_back(Arg.data());
			}
			Pointers.push_back(nullptr);
			const pid_t Child = fork();
			if (Child == 0)
			{
				if (setgid(65534) == 0 && setuid(65534) == 0)
				{
					execv("/usr/bin/python3", Pointers.data());
				}
				_exit(127);
			}
			OtherUserPids.push_back(Child);
			return Fake;
		}

		void StopOtherUsers()
		{
			for (pid_t Pid : OtherUserPids)
			{
				kill(Pid, SIGKILL);
				waitpid(Pid, nullptr, 0);
			}
			OtherUserPids.clear();
		}

		std::string FakePath;
		std::vector<FProcHandle> Started;
		std::vector<pid_t> OtherUserPids;
	};
}
