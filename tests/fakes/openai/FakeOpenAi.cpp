#include "FakeOpenAi.h"

#include <httplib.h>
#include <zlib.h>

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
		: host_(std::move(record_path))
	{
		host_.HideHeader("authorization");
		host_.Post("", "/v1/images/generations", [this](const httplib::Request& req, httplib::Response& res)
		{
			WaitAtGate();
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
			Reply(n, res);
		});
		host_.PostMultipart("", "/v1/images/edits", [this](const httplib::Request& req, httplib::Response& res)
		{
			WaitAtGate();
			int n = 1;
			bool has_image = false;
			for (const auto& [name, part] : req.files)
			{
				if (name == "n")
				{
					n = std::atoi(part.content.c_str());
				}
				has_image = has_image || name == "image[]" || name == "image";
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
			Reply(n, res);
		});
	}

	FakeOpenAi::~FakeOpenAi()
	{
		Stop();
	}

	int FakeOpenAi::Start(int port)
	{
		return host_.Start(port);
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
		host_.Stop();
	}

	std::string FakeOpenAi::BaseUrl() const
	{
		return host_.BaseUrl();
	}

	void FakeOpenAi::AddFault(Fault fault)
	{
		host_.AddFault(std::move(fault));
	}

	void FakeOpenAi::SetMaxImages(int max_images)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		max_images_ = max_images;
	}

	std::vector<Recorded> FakeOpenAi::Requests() const
	{
		return host_.Requests();
	}

	std::vector<Recorded> FakeOpenAi::RequestsMatching(const std::string& match) const
	{
		return host_.RequestsMatching(match);
	}

	void FakeOpenAi::Reply(int n, httplib::Response& res)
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
