// Hyper3D Rodin, on its own site (Bearer key; a job is a task uuid with a subscription key, Generating on the
// first status call, Done after) and through fal's queue (Key authorisation; IN_QUEUE, IN_PROGRESS, then
// COMPLETED with model_mesh). Both serve a small GLB as the finished model.
#pragma once

#include <string>

namespace fake_services
{
	class FakeServiceHost;

	inline constexpr const char* RodinKey = "rodin-test-key";

	void InstallRodinSiteRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallRodinFalRoutes(FakeServiceHost& host, const std::string& prefix);
}
