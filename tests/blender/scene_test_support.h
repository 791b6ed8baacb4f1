// What the tests of the scene and asset-library actions share: waiting for a job to end, the bridge
// commands the fake Blender logged without the session manager's own, and adopting a user's Blender that
// runs the plain add-on.
#pragma once

#include "blender_test_fixture.h"

#include "BlenderBridgeClient.h"
#include "BlenderSession.h"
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

	// Starts the fake at FakePath as a Blender the user started with the plain add-on on the plain port (its handle is
	// added to Started) and has the session manager adopt it as the interactive session.
	inline void AdoptPlainAddon(const std::string& FakePath, std::vector<FProcHandle>& Started)
	{
		Started.push_back(FPlatformProcess::CreateProc(*OsTest::F(FakePath), TEXT("--fake-plain-addon"), false, true, true, nullptr, 0, nullptr, nullptr));
		bool bListening = false;
		for (int32 Attempt = 0; Attempt < 100 && !bListening; ++Attempt)
		{
			FBlenderBridgeClient Probe(FBlenderSessionManager::GetPlainAddonPort(), FString(), true);
			FString Error;
			bListening = Probe.Connect(0.2, Error);
			if (!bListening)
			{
				FPlatformProcess::Sleep(0.05f);
			}
		}
		ASSERT_TRUE(bListening) << "the plain add-on never listened on 127.0.0.1:" << FBlenderSessionManager::GetPlainAddonPort();
		// Past the manager's probe interval (whenever it last probed), so this call probes the new listener.
		static double VirtualStart = 1.0e7;
		VirtualStart += 1.0e5;
		StandIn::UseVirtualClock(VirtualStart);
		FString Error;
		const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().WaitForGuiSession(false, Error);
		StandIn::UseRealClock();
		ASSERT_TRUE(Session.IsValid()) << OsTest::U8(Error);
		ASSERT_EQ(OsTest::U8(Session->Backend), "mcp-for-blender");
	}
}
