#include "FakeMeshy.h"

#include "ModelFiles.h"

#include <httplib.h>

#include <chrono>
#include <fstream>

namespace fake_meshy
{
	namespace
	{
		const std::string kApiPrefix = "/openapi/v1/";

		std::string Lower(std::string text)
		{
			for (char& c : text)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return text;
		}
	}

	FakeMeshy::FakeMeshy(std::string record_path)
		: server_(std::make_unique<httplib::Server>())
		, record_path_(std::move(record_path))
	{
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
		auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
		server_->Get(".*", handler);
		server_->Post(".*", handler);
		port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
		if (port_ <= 0)
		{
			return port_;
		}
		thread_ = std::thread([this]() { server_->listen_after_bind(); });
		while (!server_->is_running())
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return port_;
	}

	void FakeMeshy::Stop()
	{
		if (thread_.joinable())
		{
			server_->stop();
			thread_.join();
		}
	}

	std::string FakeMeshy::BaseUrl() const
	{
		return "http://127.0.0.1:" + std::to_string(port_);
	}

	void FakeMeshy::AddFault(Fault fault)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		faults_.push_back(std::move(fault));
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
		std::lock_guard<std::mutex> lock(mutex_);
		return requests_;
	}

	std::vector<Recorded> FakeMeshy::RequestsMatching(const std::string& match) const
	{
		std::vector<Recorded> out;
		for (const Recorded& r : Requests())
		{
			if ((r.method + " " + r.path).find(match) != std::string::npos)
			{
				out.push_back(r);
			}
		}
		return out;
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

	void FakeMeshy::Record(const httplib::Request& req)
	{
		Recorded r;
		r.method = req.method;
		r.path = req.path;
		for (const auto& [key, value] : req.headers)
		{
			const std::string name = Lower(key);
			if (name == "authorization" || name == "content-type" || name == "accept")
			{
				r.headers[name] = value;
			}
		}
		r.body = req.body;
		std::lock_guard<std::mutex> lock(mutex_);
		requests_.push_back(r);
		if (!record_path_.empty())
		{
			nlohmann::json line = {{"method", r.method}, {"path", r.path}, {"authorized", r.headers.count("authorization") > 0},
				{"body", nlohmann::json::parse(r.body, nullptr, false).is_discarded() ? nlohmann::json(r.body.size()) : nlohmann::json::parse(r.body)}};
			std::ofstream(record_path_, std::ios::app) << line.dump() << "\n";
		}
	}

	bool FakeMeshy::ApplyFault(const std::string& key, const std::string& body, httplib::Response& res)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (auto it = faults_.begin(); it != faults_.end(); ++it)
		{
			if (key.find(it->match) == std::string::npos || it->times <= 0
				|| (!it->body_contains.empty() && body.find(it->body_contains) == std::string::npos))
			{
				continue;
			}
			res.status = it->status;
			for (const auto& [name, value] : it->headers)
			{
				res.set_header(name, value);
			}
			res.set_content(it->body, it->content_type);
			if (--it->times == 0)
			{
				faults_.erase(it);
			}
			return true;
		}
		return false;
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
		Record(req);
		const std::string key = req.method + " " + req.path;
		if (ApplyFault(key, req.body, res))
		{
			return;
		}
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
