// What the tests of the scene and asset-library actions share: waiting for a job to end, and the bridge
// commands the fake Blender logged, without the session manager's own.
#pragma once

#include "blender_test_fixture.h"

#include "HAL/PlatformProcess.h"
#include "TessaronAsyncJobRegistry.h"

#include <vector>

namespace BlenderSceneTest
{
	inline FTessaronAsyncJob WaitForJob(const FString& Id)
	{
		FTessaronAsyncJob Job;
		for (int32 Attempt = 0; Attempt < 600; ++Attempt)
		{
			if (FTessaronAsyncJobRegistry::Get().GetJob(Id, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
			{
				return Job;
			}
			FPlatformProcess::Sleep(0.02f);
		}
		ADD_FAILURE() << "job " << OsTest::U8(Id) << " did not end";
		return Job;
	}

	// The requests of a fake Blender's requests.log, oldest first, other than get_addon_info and configure.
	inline std::vector<TSharedPtr<FJsonObject>> BridgeCommands(const std::string& Log)
	{
		std::vector<TSharedPtr<FJsonObject>> Out;
		size_t Start = 0;
		while (Start < Log.size())
		{
			const size_t End = Log.find('\n', Start);
			TSharedPtr<FJsonObject> Request = TessaronTest::Json(Log.substr(Start, End - Start).c_str());
			const std::string Type = BlenderTest::Str(Request, TEXT("type"));
			if (Type != "get_addon_info" && Type != "configure")
			{
				Out.push_back(Request);
			}
			Start = End == std::string::npos ? Log.size() : End + 1;
		}
		return Out;
	}
}
