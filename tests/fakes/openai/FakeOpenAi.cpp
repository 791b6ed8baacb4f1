#include "FakeOpenAi.h"

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <fstream>

namespace fake_openai
{
	namespace
	{
		const char* const kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

		std::string Base64(const std::string& bytes)
		{
			std::string out;
			size_t i = 0;
			for (; i + 2 < bytes.size(); i += 3)
			{
				const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
				out += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], kB64[v & 63]};
			}
			if (i + 1 == bytes.size())
			{
				const uint32_t v = uint8_t(bytes[i]) << 16;
				out += {kB64[v >> 18], kB64[(v >> 12) & 63], '=', '='};
			}
			else if (i + 2 == bytes.size())
			{
				const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
				out += {kB64[v >> 18], kB64[(v >> 12) & 63], kB64[(v >> 6) & 63], '='};
			}
			return out;
		}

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
			const std::string typed = std::string(type, 4) + data;
			out += typed;
			put32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
		}

		void Error(httplib::Response& res, int status, const std::string& message)
		{
			res.status = status;
			res.set_content(nlohmann::json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}}.dump(), "application/json");
		}

		std::string Lower(std::string text)
		{
			for (char& c : text)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return text;
		}
	}

	std::string FakeOpenAi::MakePng(int width, int height)
	{
		std::string raw;
		for (int y = 0; y < height; ++y)
		{
			raw.push_back(0);
			raw.append(static_cast<size_t>(width) * 4, static_cast<char>(0x80));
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
		AppendChunk(png, "IEND", std::string());
		return png;
	}

	FakeOpenAi::FakeOpenAi(std::string record_path)
		: server_(std::make_unique<httplib::Server>())
		, record_path_(std::move(record_path))
	{
	}

	FakeOpenAi::~FakeOpenAi()
	{
		Stop();
	}

	int FakeOpenAi::Start(int port)
	{
		server_->Post("/v1/images/generations", [this](const httplib::Request& req, httplib::Response& res)
		{
			Recorded r{req.method, req.path, {}, req.body, {}};
			for (const char* name : {"authorization", "content-type", "accept"})
			{
				r.headers[name] = req.get_header_value(name);
			}
			Record(r);
			WaitAtGate();
			const std::string key = "POST " + req.path;
			if (ApplyFault(key, res))
			{
				return;
			}
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			if (!body.is_object() || !body.contains("prompt") || !body["prompt"].is_string())
			{
				Error(res, 400, "'prompt' is required");
				return;
			}
			const int n = body.contains("n") && body["n"].is_number_integer() ? body["n"].get<int>() : 1;
			if (n < 1 || n > 10)
			{
				Error(res, 400, "'n' must be between 1 and 10");
				return;
			}
			Reply(key, n, res);
		});
		server_->Post("/v1/images/edits", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
		{
			Recorded r{req.method, req.path, {}, std::string(), {}};
			for (const char* name : {"authorization", "content-type", "accept"})
			{
				r.headers[name] = req.get_header_value(name);
			}
			if (req.is_multipart_form_data())
			{
				reader(
					[&r](const httplib::MultipartFormData& file)
					{
						r.parts.push_back(Part{file.name, file.filename, file.content_type, std::string()});
						return true;
					},
					[&r](const char* data, size_t length)
					{
						r.parts.back().content.append(data, length);
						return true;
					});
			}
			else
			{
				reader([&r](const char* data, size_t length)
				{
					r.body.append(data, length);
					return true;
				});
			}
			Record(r);
			WaitAtGate();
			const std::string key = "POST " + req.path;
			if (ApplyFault(key, res))
			{
				return;
			}
			int n = 1;
			bool has_image = false;
			for (const Part& part : r.parts)
			{
				if (part.name == "n")
				{
					n = std::atoi(part.content.c_str());
				}
				has_image = has_image || part.name == "image[]" || part.name == "image";
			}
			if (!has_image)
			{
				Error(res, 400, "an image is required (multipart part 'image[]')");
				return;
			}
			if (n < 1 || n > 10)
			{
				Error(res, 400, "'n' must be between 1 and 10");
				return;
			}
			Reply(key, n, res);
		});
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

	void FakeOpenAi::CloseGate()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		gated_ = true;
	}

	void FakeOpenAi::Release(int count)
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			passes_ += count;
		}
		gate_.notify_all();
	}

	void FakeOpenAi::WaitAtGate()
	{
		std::unique_lock<std::mutex> lock(mutex_);
		gate_.wait(lock, [this] { return !gated_ || passes_ > 0; });
		if (gated_)
		{
			--passes_;
		}
	}

	void FakeOpenAi::Stop()
	{
		{
			std::lock_guard<std::mutex> lock(mutex_);
			gated_ = false;
		}
		gate_.notify_all();
		if (thread_.joinable())
		{
			server_->stop();
			thread_.join();
		}
	}

	std::string FakeOpenAi::BaseUrl() const
	{
		return "http://127.0.0.1:" + std::to_string(port_);
	}

	void FakeOpenAi::AddFault(Fault fault)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		faults_.push_back(std::move(fault));
	}

	void FakeOpenAi::SetMaxImages(int max_images)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		max_images_ = max_images;
	}

	std::vector<Recorded> FakeOpenAi::Requests() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return requests_;
	}

	std::vector<Recorded> FakeOpenAi::RequestsMatching(const std::string& match) const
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

	void FakeOpenAi::Record(Recorded recorded)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (!record_path_.empty())
		{
			nlohmann::json parts = nlohmann::json::array();
			for (const Part& part : recorded.parts)
			{
				parts.push_back({{"name", part.name}, {"filename", part.filename}, {"content_type", part.content_type}, {"size", part.content.size()}});
			}
			const bool authorized = Lower(recorded.headers["authorization"]).rfind("bearer ", 0) == 0;
			std::ofstream(record_path_, std::ios::app)
				<< nlohmann::json{{"method", recorded.method}, {"path", recorded.path}, {"authorized", authorized}, {"parts", parts}}.dump() << "\n";
		}
		requests_.push_back(std::move(recorded));
	}

	bool FakeOpenAi::ApplyFault(const std::string& key, httplib::Response& res)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (auto it = faults_.begin(); it != faults_.end(); ++it)
		{
			if (key.find(it->match) == std::string::npos || it->times <= 0)
			{
				continue;
			}
			if (it->skip > 0)
			{
				--it->skip;
				return false;
			}
			res.status = it->status;
			res.set_content(it->body, it->content_type);
			if (--it->times == 0)
			{
				faults_.erase(it);
			}
			return true;
		}
		return false;
	}

	void FakeOpenAi::Reply(const std::string& key, int n, httplib::Response& res)
	{
		int count = n;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			if (max_images_ >= 0 && max_images_ < count)
			{
				count = max_images_;
			}
		}
		nlohmann::json data = nlohmann::json::array();
		for (int i = 0; i < count; ++i)
		{
			data.push_back({{"b64_json", Base64(MakePng(8 + i, 8))}});
		}
		res.set_content(nlohmann::json{{"created", 1700000000}, {"data", data}}.dump(), "application/json");
	}
}
