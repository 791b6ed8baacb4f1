#include "FakeMeshy.h"

#include "ModelFiles.h"

#include <httplib.h>

namespace fake_meshy
{
	namespace
	{
		const std::string kApiPrefix = "/openapi/v1/";
	}

	FakeMeshy::FakeMeshy(std::string record_path)
		: host_(std::move(record_path))
	{
		host_.HideHeader("authorization");
		auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
		host_.Get("", ".*", handler);
		host_.Post("", ".*", handler);
		// Textured, as the service delivers models by default: a material with an embedded base colour.
		GlbSpec textured;
		textured.materials = 1;
		textured.images = {{"image/png", MakePng(8, 8), "BaseColor"}};
		files_["model.glb"] = MakeGlb(textured);
		files_["model.fbx"] = MakeAsciiFbx(12, false, {});
		files_["rigged.fbx"] = MakeAsciiFbx(24, true, {"Idle"});
		files_["rigged.glb"] = MakeGlb(GlbSpec{24, true, {"Idle"}});
		files_["animated.fbx"] = MakeAsciiFbx(24, true, {"Wave", "Walk"});
		files_["walking.fbx"] = MakeAsciiFbx(24, true, {"Walking"});
		files_["running.fbx"] = MakeAsciiFbx(24, true, {"Running"});
		files_["image.png"] = MakePng(16, 16);
		files_["thumb.png"] = MakePng(8, 8);
	}

	FakeMeshy::~FakeMeshy()
	{
		Stop();
	}

	int FakeMeshy::Start(int port)
	{
		return host_.Start(port);
	}

	void FakeMeshy::Stop()
	{
		host_.Stop();
	}

	std::string FakeMeshy::BaseUrl() const
	{
		return host_.BaseUrl();
	}

	void FakeMeshy::AddFault(Fault fault)
	{
		host_.AddFault(std::move(fault));
	}

	void FakeMeshy::SetPollsBeforeDone(int polls)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		polls_before_done_ = polls;
	}

	void FakeMeshy::FailTasks(const std::string& kind_match, const std::string& message)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		failures_.emplace_back(kind_match, message);
	}

	void FakeMeshy::SetConsumedCredits(const std::string& kind_match, int credits)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		credits_.emplace_back(kind_match, credits);
	}

	void FakeMeshy::SetTaskFields(const std::string& kind_match, nlohmann::json fields)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		fields_.emplace_back(kind_match, std::move(fields));
	}

	void FakeMeshy::SetLibraryShape(const std::string& shape)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		library_shape_ = shape;
	}

	void FakeMeshy::SetFile(const std::string& name, std::string bytes)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		files_[name] = std::move(bytes);
	}

	std::vector<Recorded> FakeMeshy::Requests() const
	{
		return host_.Requests();
	}

	std::vector<Recorded> FakeMeshy::RequestsMatching(const std::string& match) const
	{
		return host_.RequestsMatching(match);
	}

	std::vector<nlohmann::ordered_json> FakeMeshy::Submissions(const std::string& kind) const
	{
		std::vector<nlohmann::ordered_json> out;
		for (const Recorded& r : RequestsMatching("POST " + kApiPrefix + kind))
		{
			if (r.path == kApiPrefix + kind)
			{
				out.push_back(nlohmann::ordered_json::parse(r.body, nullptr, false));
			}
		}
		return out;
	}

	nlohmann::json FakeMeshy::LibraryEntries()
	{
		return nlohmann::json::array({
			{{"action_id", 0}, {"name", "Idle"}, {"key", "idle"}, {"category", "DailyActions"}, {"sub_category", "Idle"}, {"preview_url", "p0"}},
			{{"action_id", 89}, {"name", "Combat Idle"}, {"key", "combat_idle"}, {"category", "Fighting"}, {"sub_category", "Stance"}, {"preview_url", "p89"}},
			{{"action_id", 1}, {"name", "Walking"}, {"key", "walk"}, {"category", "WalkAndRun"}, {"sub_category", "Walking"}, {"preview_url", "p1"}},
			{{"action_id", 214}, {"name", "Punch"}, {"key", "punch"}, {"category", "Fighting"}, {"sub_category", "Punching"}, {"preview_url", "p214"}},
			{{"action_id", 300}, {"name", "Idle Sway"}, {"key", "sway"}, {"category", "fighting"}, {"sub_category", "Idle"}, {"preview_url", "p300"}},
			"not an object",
		});
	}

	nlohmann::json FakeMeshy::FinishedTask(const std::string& kind, const std::string& id)
	{
		const std::string files = BaseUrl() + "/files/";
		nlohmann::json task = {{"id", id}, {"status", "SUCCEEDED"}, {"progress", 100}};
		if (kind == "text-to-image")
		{
			task["image_urls"] = {files + "image.png"};
		}
		else if (kind == "rigging")
		{
			task["result"] = {{"rigged_character_fbx_url", files + "rigged.fbx"}, {"rigged_character_glb_url", files + "rigged.glb"},
				{"basic_animations", {{"walking_fbx_url", files + "walking.fbx"}, {"running_fbx_url", files + "running.fbx"}}}};
		}
		else if (kind == "animations")
		{
			task["result"] = {{"animation_fbx_url", files + "animated.fbx"}, {"animation_glb_url", files + "rigged.glb"}};
		}
		else if (kind == "text-to-motion")
		{
			task["result"] = nlohmann::json::object();
		}
		else
		{
			task["model_urls"] = {{"glb", files + "model.glb"}, {"fbx", files + "model.fbx"}};
			task["thumbnail_url"] = files + "thumb.png";
		}
		for (const auto& [match, credits] : credits_)
		{
			if (kind.find(match) != std::string::npos)
			{
				task["consumed_credits"] = credits;
			}
		}
		for (const auto& [match, message] : failures_)
		{
			if (kind.find(match) != std::string::npos)
			{
				task["status"] = "FAILED";
				task["task_error"] = {{"message", message}};
				task.erase("model_urls");
			}
		}
		for (const auto& [match, fields] : fields_)
		{
			if (kind.find(match) != std::string::npos)
			{
				task.update(fields);
			}
		}
		return task;
	}

	void FakeMeshy::Handle(const httplib::Request& req, httplib::Response& res)
	{
		if (req.method == "GET" && req.path.rfind("/files/", 0) == 0)
		{
			std::lock_guard<std::mutex> lock(mutex_);
			const auto found = files_.find(req.path.substr(7));
			if (found == files_.end())
			{
				res.status = 404;
				return;
			}
			res.set_content(found->second, "application/octet-stream");
			return;
		}
		if (req.path.rfind(kApiPrefix, 0) != 0)
		{
			res.status = 404;
			res.set_content(R"({"message":"Not Found"})", "application/json");
			return;
		}
		const std::string rest = req.path.substr(kApiPrefix.size());
		if (req.method == "GET" && rest == "animations/library")
		{
			std::lock_guard<std::mutex> lock(mutex_);
			const nlohmann::json entries = LibraryEntries();
			const nlohmann::json reply = library_shape_ == "array" ? entries
				: library_shape_ == "result" ? nlohmann::json{{"result", entries}}
				: library_shape_ == "data" ? nlohmann::json{{"data", entries}}
				: nlohmann::json{{"items", entries}};
			res.set_content(reply.dump(), "application/json");
			return;
		}
		if (req.method == "POST")
		{
			if (nlohmann::json::parse(req.body, nullptr, false).is_discarded())
			{
				res.status = 400;
				res.set_content(R"({"message":"Invalid JSON"})", "application/json");
				return;
			}
			std::lock_guard<std::mutex> lock(mutex_);
			const std::string id = "task-" + std::to_string(next_id_++);
			tasks_[id] = Task{rest, 0};
			res.set_content(nlohmann::json{{"result", id}}.dump(), "application/json");
			return;
		}
		const size_t slash = rest.rfind('/');
		if (req.method == "GET" && slash != std::string::npos)
		{
			const std::string kind = rest.substr(0, slash);
			const std::string id = rest.substr(slash + 1);
			std::lock_guard<std::mutex> lock(mutex_);
			const auto found = tasks_.find(id);
			if (found == tasks_.end() || found->second.kind != kind)
			{
				res.status = 404;
				res.set_content(R"({"message":"Task not found"})", "application/json");
				return;
			}
			const int poll = found->second.polls++;
			nlohmann::json reply;
			if (poll < polls_before_done_)
			{
				reply = {{"id", id}, {"status", poll == 0 ? "PENDING" : "IN_PROGRESS"}, {"progress", poll == 0 ? 0 : 50}};
			}
			else
			{
				reply = FinishedTask(kind, id);
			}
			res.set_content(reply.dump(), "application/json");
			return;
		}
		res.status = 404;
	}
}
