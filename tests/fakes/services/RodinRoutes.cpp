#include "RodinRoutes.h"

#include "BlenderAssetRouteSupport.h"
#include "FakeServiceHost.h"

#include <algorithm>
#include <map>
#include <memory>

namespace fake_services
{
	namespace rodin_routes
	{
		using blender_assets::ReplyJson;

		struct Jobs
		{
			int next = 1;
			// Status calls seen per subscription key (site) or request id (fal).
			std::map<std::string, int> polls;
			// Site: subscription key -> task uuid.
			std::map<std::string, std::string> tasks;
		};

		bool Authorised(const httplib::Request& req, httplib::Response& res, const std::string& scheme)
		{
			if (req.get_header_value("Authorization") == scheme + " " + RodinKey)
			{
				return true;
			}
			ReplyJson(res, 401, {{"error", "Unauthorized"}, {"detail", "Invalid API key"}});
			return false;
		}

		nlohmann::json ParseBody(const httplib::Request& req)
		{
			return nlohmann::json::parse(req.body, nullptr, false);
		}
	}

	void InstallRodinSiteRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		using namespace rodin_routes;
		auto jobs = std::make_shared<Jobs>();
		host.Post(prefix, "/api/v2/rodin", [&host, jobs](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Bearer"))
			{
				return;
			}
			if (!req.is_multipart_form_data())
			{
				ReplyJson(res, 400, {{"error", "multipart/form-data expected"}});
				return;
			}
			// In this httplib every multipart part, text or file, is in req.files.
			const bool has_prompt = req.has_file("prompt") && !req.get_file_value("prompt").content.empty();
			const bool has_images = req.has_file("images") && !req.get_file_value("images").filename.empty();
			if (!has_prompt && !has_images)
			{
				ReplyJson(res, 400, {{"error", "prompt or images required"}});
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const std::string n = std::to_string(jobs->next++);
			const std::string task = "task-" + n;
			const std::string key = "sub-" + n;
			jobs->tasks[key] = task;
			ReplyJson(res, 201, {{"error", nullptr}, {"message", "Submitted."}, {"uuid", task},
				{"jobs", {{"uuids", {task + "-mesh", task + "-texture"}}, {"subscription_key", key}}}});
		});
		host.Post(prefix, "/api/v2/status", [&host, jobs](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Bearer"))
			{
				return;
			}
			const nlohmann::json body = ParseBody(req);
			const std::string key = body.is_object() ? body.value("subscription_key", std::string()) : std::string();
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const auto found = jobs->tasks.find(key);
			if (found == jobs->tasks.end())
			{
				ReplyJson(res, 404, {{"error", "subscription not found"}});
				return;
			}
			const char* state = jobs->polls[key]++ == 0 ? "Generating" : "Done";
			ReplyJson(res, 200, {{"jobs", {{{"uuid", found->second + "-mesh"}, {"status", state}}, {{"uuid", found->second + "-texture"}, {"status", state}}}}});
		});
		host.Post(prefix, "/api/v2/download", [&host, jobs, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Bearer"))
			{
				return;
			}
			const nlohmann::json body = ParseBody(req);
			const std::string task = body.is_object() ? body.value("task_uuid", std::string()) : std::string();
			bool known = false;
			{
				std::lock_guard<std::mutex> lock(host.StateMutex());
				for (const auto& [key, uuid] : jobs->tasks)
				{
					known = known || (uuid == task && jobs->polls[key] > 1);
				}
			}
			if (!known)
			{
				ReplyJson(res, 404, {{"error", "task not found or not finished"}});
				return;
			}
			const std::string base = blender_assets::ServiceBase(req, prefix);
			ReplyJson(res, 200, {{"list", {{{"url", base + "/files/" + task + "/preview.png"}, {"name", "preview.png"}},
				{{"url", base + "/files/" + task + "/base_basic_pbr.glb"}, {"name", "base_basic_pbr.glb"}}}}});
		});
		host.Get(prefix, "/files/([^/]+)/base_basic_pbr\\.glb", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ModelGlb(), "model/gltf-binary");
		});
		host.Get(prefix, "/files/([^/]+)/preview\\.png", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ThumbnailPng(), "image/png");
		});
	}

	void InstallRodinFalRoutes(FakeServiceHost& host, const std::string& prefix)
	{
		using namespace rodin_routes;
		auto jobs = std::make_shared<Jobs>();
		host.Post(prefix, "/fal-ai/hyper3d/rodin", [&host, jobs, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Key"))
			{
				return;
			}
			const nlohmann::json body = ParseBody(req);
			const bool has_prompt = body.is_object() && body.contains("prompt") && body["prompt"].is_string();
			const bool has_images = body.is_object() && body.contains("input_image_urls") && body["input_image_urls"].is_array()
				&& !body["input_image_urls"].empty();
			if (!has_prompt && !has_images)
			{
				ReplyJson(res, 422, {{"detail", {{{"loc", {"body", "prompt"}}, {"msg", "prompt or input_image_urls required"}, {"type", "value_error"}}}}});
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const std::string id = "fal-req-" + std::to_string(jobs->next++);
			jobs->polls[id] = 0;
			const std::string base = blender_assets::ServiceBase(req, prefix) + "/fal-ai/hyper3d/requests/" + id;
			ReplyJson(res, 200, {{"request_id", id}, {"status", "IN_QUEUE"}, {"status_url", base + "/status"}, {"response_url", base}});
		});
		host.Get(prefix, "/fal-ai/hyper3d/requests/([^/]+)/status", [&host, jobs](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Key"))
			{
				return;
			}
			std::lock_guard<std::mutex> lock(host.StateMutex());
			const auto found = jobs->polls.find(req.matches[1].str());
			if (found == jobs->polls.end())
			{
				ReplyJson(res, 404, {{"detail", "Request not found"}});
				return;
			}
			static const char* States[] = {"IN_QUEUE", "IN_PROGRESS", "COMPLETED"};
			const int step = std::min(found->second++, 2);
			ReplyJson(res, step == 2 ? 200 : 202, {{"status", States[step]}, {"request_id", found->first}});
		});
		host.Get(prefix, "/fal-ai/hyper3d/requests/([^/]+)", [&host, jobs, prefix](const httplib::Request& req, httplib::Response& res)
		{
			if (!Authorised(req, res, "Key"))
			{
				return;
			}
			const std::string id = req.matches[1].str();
			{
				std::lock_guard<std::mutex> lock(host.StateMutex());
				const auto found = jobs->polls.find(id);
				if (found == jobs->polls.end() || found->second < 3)
				{
					ReplyJson(res, found == jobs->polls.end() ? 404 : 400, {{"detail", "Request is still in progress"}});
					return;
				}
			}
			const std::string url = blender_assets::ServiceBase(req, prefix) + "/files/" + id + "/model.glb";
			ReplyJson(res, 200, {{"model_mesh", {{"url", url}, {"file_name", "model.glb"}, {"content_type", "model/gltf-binary"},
				{"file_size", blender_assets::ModelGlb().size()}}}, {"seed", 7}, {"textures", nlohmann::json::array()}});
		});
		host.Get(prefix, "/files/([^/]+)/model\\.glb", [](const httplib::Request&, httplib::Response& res)
		{
			res.set_content(blender_assets::ModelGlb(), "model/gltf-binary");
		});
	}
}
