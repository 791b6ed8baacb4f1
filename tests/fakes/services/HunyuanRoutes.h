// Hunyuan3D two ways: the local Hunyuan3D API server (POST /send -> uid, GET /status/<uid>: processing, then
// completed with the GLB in base64) and Tencent Cloud's API 3.0 (POST / with X-TC-Action
// SubmitHunyuanTo3DJob or QueryHunyuanTo3DJob, signed TC3-HMAC-SHA256 with HunyuanSecretId/HunyuanSecretKey;
// a wrong or stale signature gets the cloud's AuthFailure reply). Cloud jobs finish as a zipped OBJ.
#pragma once

#include <cstdint>
#include <string>

namespace fake_services
{
	class FakeServiceHost;

	inline constexpr const char* HunyuanSecretId = "AKIDdravikFakeSecretId";
	inline constexpr const char* HunyuanSecretKey = "dravik-fake-secret-key";

	void InstallHunyuanLocalRoutes(FakeServiceHost& host, const std::string& prefix);
	void InstallHunyuanCloudRoutes(FakeServiceHost& host, const std::string& prefix);

	// The Signature field a TC3-HMAC-SHA256 request over content-type and host carries (hex).
	std::string HunyuanCloudSignature(const std::string& secret_key, const std::string& content_type, const std::string& host,
		const std::string& body, int64_t timestamp, const std::string& service);
}
