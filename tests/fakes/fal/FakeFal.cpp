#include "FakeFal.h"

#include <httplib.h>
#include <zlib.h>

namespace fake_fal
{
	namespace
	{
		void AppendChunk(std::string& out, const char* type, const std::string& data)
		{
			auto put32 = [&out](uint32_t v)
			{
				for (int shift = 24; shift >= 0; shift -= 8)
				{
					out.push_back(static_cast<char>((v >> shift) & 0xFF));
				}
			};
			put32(static_cast<uint32_t>(data.size()));
			std::string typed = std::string(type, 4) + data;
			out += typed;
			put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
		}
	}

	std::string FakeFal::MakePng(int width, int height, size_t padding)
	{
		std::string raw;
		for (int y = 0; y < height; ++y)
		{
			raw.push_back(0);
			for (int x = 0; x < width; ++x)
			{
				const bool on = ((x / 8) + (y / 8)) % 2 == 0;
				raw.push_back(static_cast<char>(on ? 0xFF : 0x20));
				raw.push_back(static_cast<char>(on ? 0xFF : 0x20));
				raw.push_back(static_cast<char>(on ? 0xFF : 0x20));
				raw.push_back(static_cast<char>(on ? 0xFF : 0x00));
			}
		}
		uLongf size = compressBound(static_cast<uLong>(raw.size()));
		std::string packed(size, '\0');
		compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
		packed.resize(size);

		std::string png("\x89PNG\r\n\x1a\n", 8);
		std::string header;
		for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
		{
			for (int shift = 24; shift >= 0; shift -= 8)
			{
				header.push_back(static_cast<char>((v >> shift) & 0xFF));
			}
		}
		header += std::string("\x08\x06\x00\x00\x00", 5);
		AppendChunk(png, "IHDR", header);
		AppendChunk(png, "IDAT", packed);
		if (padding > 0)
		{
			// An ancillary private chunk that readers skip: a large file with a small picture.
			AppendChunk(png, "xpAd", std::string(padding, '\x5a'));
		}
		AppendChunk(png, "IEND", std::string());
		return png;
	}

	std::string FakeFal::JpegBytes()
	{
		return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
	}

	FakeFal::FakeFal(std::string record_path)
		: host_(std::move(record_path))
	{
		host_.HideHeader("authorization");
		auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
		host_.Get("", ".*", handler);
		host_.Post("", ".*", handler);
		host_.Put("", ".*", handler);
	}

	FakeFal::~FakeFal()
	{
		Stop();
	}

	int FakeFal::Start(int port)
	{
		return host_.Start(port);
	}

	void FakeFal::Stop()
	{
		// A held upload would keep its server thread, and the stop, waiting for ever.
		ReleaseUploads();
		host_.Stop();
	}

	std::string FakeFal::BaseUrl() const
	{
		return host_.BaseUrl();
	}

	void FakeFal::AddFault(Fault fault)
	{
		host_.AddFault(std::move(fault));
	}

	void FakeFal::SetPollsBeforeComplete(int polls)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		polls_before_complete_ = polls;
	}

	void FakeFal::SetNeverComplete(bool never)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		never_complete_ = never;
	}

	void FakeFal::SetResult(const std::string& model_match, nlohmann::json result)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		results_.emplace_back(model_match, std::move(result));
	}

	void FakeFal::SetFinalStatus(const std::string& model_match, nlohmann::json status)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		final_statuses_.emplace_back(model_match, std::move(status));
	}

	void FakeFal::HoldUploads()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		hold_uploads_ = true;
	}

	void FakeFal::ReleaseUploads()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			hold_uploads_ = false;
		}
		uploads_released_.notify_all();
	}

	int FakeFal::UploadsWaiting() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return uploads_waiting_;
	}

	std::vector<std::string> FakeFal::CanceledRequests() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		std::vector<std::string> ids;
		for (const auto& [id, job] : jobs_)
		{
			if (job.canceled)
			{
				ids.push_back(id);
			}
		}
		return ids;
	}

	std::vector<Recorded> FakeFal::Requests() const
	{
		return host_.Requests();
	}

	std::vector<Recorded> FakeFal::RequestsMatching(const std::string& match) const
	{
		return host_.RequestsMatching(match);
	}

	std::vector<nlohmann::ordered_json> FakeFal::Submissions(const std::string& model_match) const
	{
		std::vector<nlohmann::ordered_json> out;
		for (const Recorded& r : RequestsMatching("POST /"))
		{
			if (r.path.find(model_match) != std::string::npos && r.path.find("/storage/") == std::string::npos
				&& r.path.find("/cdn/") == std::string::npos)
			{
				out.push_back(nlohmann::ordered_json::parse(r.body, nullptr, false));
			}
		}
		return out;
	}

	nlohmann::json FakeFal::ResultFor(const std::string& model_path, const nlohmann::json& input, const std::string& id)
	{
		for (const auto& [match, result] : results_)
		{
			if (model_path.find(match) != std::string::npos)
			{
				return result;
			}
		}
		const std::string files = BaseUrl() + "/files/";
		if (model_path.find("birefnet") != std::string::npos || model_path.find("bria") != std::string::npos)
		{
			return {{"image", {{"url", files + "cutout.png"}, {"content_type", "image/png"}, {"width", 64}, {"height", 64}}}};
		}
		if (model_path.find("mmaudio-v2/text-to-audio") != std::string::npos)
		{
			return {{"audio", {{"url", files + "sfx.wav"}, {"content_type", "audio/wav"}}}};
		}
		if (model_path.find("mmaudio-v2") != std::string::npos)
		{
			return {{"video", {{"url", files + "video_audio.mp4"}, {"content_type", "video/mp4"}}}};
		}
		// Still-image models (text-to-image and the nano-banana edits) answer num_images pictures.
		const bool image_model = model_path.find("flux") != std::string::npos || model_path.find("nano-banana") != std::string::npos
			|| model_path.find("gpt-image") != std::string::npos || model_path.find("seedream") != std::string::npos
			|| model_path.find("qwen-image") != std::string::npos;
		if (image_model)
		{
			nlohmann::json images = nlohmann::json::array();
			const int count = input.is_object() && input.contains("num_images") && input["num_images"].is_number_integer()
				? input["num_images"].get<int>() : 1;
			const std::string stem = model_path.find("flux/schnell") != std::string::npos ? "ref_" : "img_" + id + "_";
			for (int i = 0; i < count; ++i)
			{
				images.push_back({{"url", files + stem + std::to_string(i) + ".png"}, {"width", 64}, {"height", 36}});
			}
			return {{"images", images}, {"seed", 7}};
		}
		return {{"video", {{"url", files + "clip_" + id + ".mp4"}, {"content_type", "video/mp4"}}}};
	}

	void FakeFal::Handle(const httplib::Request& req, httplib::Response& res)
	{
		const std::string& path = req.path;
		if (req.method == "GET" && path.rfind("/files/", 0) == 0)
		{
			std::lock_guard<std::mutex> lock(mutex_);
			auto stored = files_.find(path);
			if (stored != files_.end())
			{
				res.set_content(stored->second, "application/octet-stream");
			}
			else if (path.size() > 4 && path.substr(path.size() - 4) == ".png")
			{
				res.set_content(MakePng(64, 64), "image/png");
			}
			else if (path.size() > 4 && path.substr(path.size() - 4) == ".mp4")
			{
				res.set_content(std::string("\x00\x00\x00\x18" "ftypmp42", 12) + "fake video " + path, "video/mp4");
			}
			else if (path.size() > 4 && path.substr(path.size() - 4) == ".wav")
			{
				res.set_content(std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), "audio/wav");
			}
			else
			{
				res.status = 404;
				res.set_content("{\"detail\":\"Not Found\"}", "application/json");
			}
			return;
		}
		if (req.method == "POST" && path == "/storage/auth/token")
		{
			if (req.get_param_value("storage_type") != "fal-cdn-v3")
			{
				res.status = 400;
				res.set_content("{\"detail\":\"unknown storage_type\"}", "application/json");
				return;
			}
			res.set_content(nlohmann::json({{"token", "storage-token-1"}, {"token_type", "Bearer"}, {"base_url", BaseUrl() + "/cdn"},
				{"expires_at", "2099-01-01T00:00:00Z"}}).dump(), "application/json");
			return;
		}
		if (req.method == "POST" && path == "/cdn/files/upload")
		{
			std::string name = req.get_header_value("X-File-Name");
			std::unique_lock<std::mutex> lock(mutex_);
			if (hold_uploads_)
			{
				++uploads_waiting_;
				uploads_released_.wait(lock, [this] { return !hold_uploads_; });
				--uploads_waiting_;
			}
			const std::string stored = "/files/uploads/" + std::to_string(next_id_++) + "/" + name;
			files_[stored] = req.body;
			res.set_content(nlohmann::json({{"access_url", BaseUrl() + stored}, {"content_type", req.get_header_value("Content-Type")}}).dump(),
				"application/json");
			return;
		}
		const size_t requests_at = path.find("/requests/");
		if (requests_at != std::string::npos)
		{
			std::string rest = path.substr(requests_at + 10);
			const size_t slash = rest.find('/');
			const std::string id = rest.substr(0, slash);
			const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
			std::lock_guard<std::mutex> lock(mutex_);
			auto job = jobs_.find(id);
			if (job == jobs_.end())
			{
				res.status = 404;
				res.set_content("{\"detail\":\"Request not found\"}", "application/json");
				return;
			}
			const bool finished = !never_complete_ && job->second.polls > polls_before_complete_;
			if (req.method == "PUT" && tail == "/cancel")
			{
				// fal drops a request that has not finished; one that has is reported as such.
				if (finished)
				{
					res.status = 400;
					res.set_content("{\"status\":\"ALREADY_COMPLETED\"}", "application/json");
					return;
				}
				job->second.canceled = true;
				res.status = 202;
				res.set_content("{\"status\":\"CANCELLATION_REQUESTED\"}", "application/json");
				return;
			}
			if (req.method == "GET" && tail == "/status")
			{
				const int poll = job->second.polls++;
				nlohmann::json status;
				const nlohmann::json* final_status = nullptr;
				for (const auto& [match, scripted] : final_statuses_)
				{
					if (job->second.model_path.find(match) != std::string::npos)
					{
						final_status = &scripted;
					}
				}
				if (job->second.canceled)
				{
					status = {{"status", "CANCELLED"}};
				}
				else if (never_complete_ || poll < polls_before_complete_)
				{
					status = poll == 0 ? nlohmann::json{{"status", "IN_QUEUE"}, {"queue_position", 0}}
									   : nlohmann::json{{"status", "IN_PROGRESS"}, {"logs", {{{"message", "step " + std::to_string(poll)}}}}};
				}
				else if (final_status)
				{
					status = *final_status;
				}
				else
				{
					status = {{"status", "COMPLETED"}, {"logs", {{{"message", "done"}}}}};
				}
				status["request_id"] = id;
				res.set_content(status.dump(), "application/json");
				return;
			}
			if (req.method == "GET" && tail.empty())
			{
				if (job->second.canceled)
				{
					res.status = 400;
					res.set_content("{\"detail\":\"Request was cancelled\"}", "application/json");
					return;
				}
				res.set_content(ResultFor(job->second.model_path, job->second.input, id).dump(), "application/json");
				return;
			}
		}
		if (req.method == "POST" && path.size() > 1)
		{
			const nlohmann::json input = nlohmann::json::parse(req.body, nullptr, false);
			if (!input.is_object())
			{
				res.status = 422;
				res.set_content("{\"detail\":\"body must be a JSON object\"}", "application/json");
				return;
			}
			// fal fetches every *_url input itself; one it cannot fetch is a validation error.
			for (auto it = input.begin(); it != input.end(); ++it)
			{
				const std::string& field = it.key();
				if (field.size() > 4 && field.substr(field.size() - 4) == "_url" && it->is_string()
					&& it->get<std::string>().rfind("http", 0) != 0)
				{
					res.status = 422;
					res.set_content(nlohmann::json({{"detail", {{{"loc", {"body", field}}, {"msg", "Failed to download the file."}}}}}).dump(),
						"application/json");
					return;
				}
			}
			std::lock_guard<std::mutex> lock(mutex_);
			const std::string id = "req-" + std::to_string(next_id_++);
			const std::string model_path = path.substr(1);
			jobs_[id] = Job{model_path, input, 0};
			const std::string base = BaseUrl() + "/" + model_path + "/requests/" + id;
			res.set_content(nlohmann::json({{"request_id", id}, {"status_url", base + "/status"}, {"response_url", base},
				{"cancel_url", base + "/cancel"}, {"queue_position", 0}}).dump(), "application/json");
			return;
		}
		res.status = 404;
		res.set_content("{\"detail\":\"Not Found\"}", "application/json");
	}
}
