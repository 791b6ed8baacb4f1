#include "FakeElevenLabs.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace fake_elevenlabs
{
	namespace
	{
		std::string Lower(std::string text)
		{
			for (char& c : text)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return text;
		}

		bool StartsWith(const std::string& text, const std::string& prefix)
		{
			return text.compare(0, prefix.size(), prefix) == 0;
		}

		void Put16(std::string& out, uint32_t v)
		{
			out.push_back(static_cast<char>(v & 0xFF));
			out.push_back(static_cast<char>((v >> 8) & 0xFF));
		}

		void Put32(std::string& out, uint32_t v)
		{
			Put16(out, v & 0xFFFF);
			Put16(out, v >> 16);
		}

		int RateOf(const std::string& format)
		{
			const size_t first = format.find('_');
			if (first == std::string::npos)
			{
				return 44100;
			}
			const size_t second = format.find('_', first + 1);
			const std::string digits = format.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
			const int rate = std::atoi(digits.c_str());
			return rate > 0 ? rate : 44100;
		}

		std::string Tone(int rate, int channels)
		{
			std::string pcm;
			const int frames = rate / 2;
			for (int i = 0; i < frames; ++i)
			{
				const int16_t sample = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
				for (int c = 0; c < channels; ++c)
				{
					Put16(pcm, static_cast<uint16_t>(sample));
				}
			}
			return pcm;
		}

		std::string Wav(const std::string& pcm, int rate, int channels)
		{
			std::string out = "RIFF";
			Put32(out, static_cast<uint32_t>(36 + pcm.size()));
			out += "WAVEfmt ";
			Put32(out, 16);
			Put16(out, 1);
			Put16(out, static_cast<uint32_t>(channels));
			Put32(out, static_cast<uint32_t>(rate));
			Put32(out, static_cast<uint32_t>(rate * channels * 2));
			Put16(out, static_cast<uint32_t>(channels * 2));
			Put16(out, 16);
			out += "data";
			Put32(out, static_cast<uint32_t>(pcm.size()));
			return out + pcm;
		}

		const char* Base64Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

		std::string Base64(const std::string& in)
		{
			std::string out;
			size_t i = 0;
			for (; i + 2 < in.size(); i += 3)
			{
				const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
				for (int s = 18; s >= 0; s -= 6)
				{
					out.push_back(Base64Chars[(v >> s) & 63]);
				}
			}
			if (i < in.size())
			{
				uint32_t v = uint8_t(in[i]) << 16;
				if (i + 1 < in.size())
				{
					v |= uint8_t(in[i + 1]) << 8;
				}
				out.push_back(Base64Chars[(v >> 18) & 63]);
				out.push_back(Base64Chars[(v >> 12) & 63]);
				out.push_back(i + 1 < in.size() ? Base64Chars[(v >> 6) & 63] : '=');
				out.push_back('=');
			}
			return out;
		}

		bool IsLossless(const std::string& format)
		{
			return StartsWith(format, "pcm_") || StartsWith(format, "wav_");
		}

		bool IsProTier(const std::string& tier)
		{
			return tier == "pro" || tier == "scale" || tier == "business" || tier == "enterprise";
		}

		int CharacterCount(const std::string& utf8)
		{
			int count = 0;
			for (unsigned char c : utf8)
			{
				count += (c & 0xC0) != 0x80;
			}
			return count;
		}

		void SendError(httplib::Response& res, int status, const std::string& code, const std::string& message)
		{
			res.status = status;
			res.set_content(nlohmann::json{{"detail", {{"status", code}, {"message", message}}}}.dump(), "application/json");
		}
	}

	std::string FakeElevenLabs::Mp3Frames(int frames)
	{
		// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417-byte frames of silence.
		std::string out;
		for (int i = 0; i < frames; ++i)
		{
			std::string frame(417, '\0');
			frame[0] = '\xFF';
			frame[1] = '\xFB';
			frame[2] = '\x90';
			frame[3] = '\x64';
			out += frame;
		}
		return out;
	}

	std::string FakeElevenLabs::AudioFor(const std::string& format, int channels)
	{
		if (StartsWith(format, "pcm_"))
		{
			return Tone(RateOf(format), channels);
		}
		if (StartsWith(format, "wav_"))
		{
			return Wav(Tone(RateOf(format), channels), RateOf(format), channels);
		}
		if (StartsWith(format, "mp3_"))
		{
			return Mp3Frames(20);
		}
		return std::string(256, '\x7F');
	}

	std::string FakeElevenLabs::MakeZip(const std::vector<std::pair<std::string, std::string>>& files)
	{
		std::string out;
		std::string central;
		for (const auto& [name, data] : files)
		{
			const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
			const uint32_t offset = static_cast<uint32_t>(out.size());
			Put32(out, 0x04034b50);
			Put16(out, 20);
			Put16(out, 0);
			Put16(out, 0);
			Put16(out, 0);
			Put16(out, 0);
			Put32(out, crc);
			Put32(out, static_cast<uint32_t>(data.size()));
			Put32(out, static_cast<uint32_t>(data.size()));
			Put16(out, static_cast<uint32_t>(name.size()));
			Put16(out, 0);
			out += name;
			out += data;
			Put32(central, 0x02014b50);
			Put16(central, 20);
			Put16(central, 20);
			Put16(central, 0);
			Put16(central, 0);
			Put16(central, 0);
			Put16(central, 0);
			Put32(central, crc);
			Put32(central, static_cast<uint32_t>(data.size()));
			Put32(central, static_cast<uint32_t>(data.size()));
			Put16(central, static_cast<uint32_t>(name.size()));
			Put16(central, 0);
			Put16(central, 0);
			Put16(central, 0);
			Put16(central, 0);
			Put32(central, 0);
			Put32(central, offset);
			central += name;
		}
		const uint32_t central_offset = static_cast<uint32_t>(out.size());
		out += central;
		Put32(out, 0x06054b50);
		Put16(out, 0);
		Put16(out, 0);
		Put16(out, static_cast<uint32_t>(files.size()));
		Put16(out, static_cast<uint32_t>(files.size()));
		Put32(out, static_cast<uint32_t>(central.size()));
		Put32(out, central_offset);
		Put16(out, 0);
		return out;
	}

	FakeElevenLabs::FakeElevenLabs(Options options)
		: host_(options.record_path), options_(std::move(options))
	{
		host_.HideHeader("xi-api-key");
		auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
		host_.Get("", ".*", handler);
		host_.Post("", ".*", handler);
		host_.Delete("", ".*", handler);
	}

	FakeElevenLabs::~FakeElevenLabs()
	{
		Stop();
	}

	int FakeElevenLabs::Start(int port)
	{
		return host_.Start(port);
	}

	void FakeElevenLabs::Stop()
	{
		Release();
		host_.Stop();
	}

	std::string FakeElevenLabs::BaseUrl() const
	{
		return host_.BaseUrl();
	}

	void FakeElevenLabs::SetTier(const std::string& tier)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		options_.tier = tier;
	}

	void FakeElevenLabs::SetRefuseLossless(bool refuse)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		options_.refuse_lossless = refuse;
	}

	void FakeElevenLabs::AddFault(Fault fault)
	{
		host_.AddFault(std::move(fault));
	}

	void FakeElevenLabs::SetStemFiles(std::vector<std::pair<std::string, std::string>> files)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		stem_files_ = std::move(files);
	}

	void FakeElevenLabs::Hold(const std::string& match)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		hold_match_ = match;
		released_ = false;
	}

	void FakeElevenLabs::Release()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		released_ = true;
	}

	std::vector<Recorded> FakeElevenLabs::Requests() const
	{
		return host_.Requests();
	}

	std::vector<Recorded> FakeElevenLabs::RequestsMatching(const std::string& match) const
	{
		return host_.RequestsMatching(match);
	}

	void FakeElevenLabs::Handle(const httplib::Request& req, httplib::Response& res)
	{
		std::string tier;
		bool refuse_lossless = false;
		std::vector<std::pair<std::string, std::string>> stem_files;
		{
			std::unique_lock<std::mutex> lock(mutex_);
			tier = options_.tier;
			refuse_lossless = options_.refuse_lossless;
			stem_files = stem_files_;
			if (!hold_match_.empty() && req.path.find(hold_match_) != std::string::npos)
			{
				lock.unlock();
				for (;;)
				{
					{
						std::lock_guard<std::mutex> check(mutex_);
						if (released_)
						{
							break;
						}
					}
					std::this_thread::sleep_for(std::chrono::milliseconds(5));
				}
			}
		}
		const std::string api_key = req.get_header_value("xi-api-key");
		if (StartsWith(api_key, "sk_bad"))
		{
			SendError(res, 401, "invalid_api_key", "Invalid API key");
			return;
		}
		const std::string& path = req.path;
		const std::string format = req.has_param("output_format") ? req.get_param_value("output_format") : std::string("mp3_44100_128");
		const auto lossless_refused = [&]()
		{
			const bool gated = IsLossless(format) && (refuse_lossless || (RateOf(format) == 44100 && !IsProTier(tier)));
			if (gated)
			{
				SendError(res, 403, "output_format_not_allowed", "This output format is not allowed on your subscription tier.");
			}
			return gated;
		};
		if (req.method == "GET" && path == "/v1/user/subscription")
		{
			const bool paid = tier != "free";
			res.set_content(nlohmann::json{{"tier", tier}, {"voice_limit", 30}, {"voice_slots_used", 2},
				{"can_use_instant_voice_cloning", paid}, {"can_use_professional_voice_cloning", paid && tier != "starter"}}.dump(), "application/json");
			return;
		}
		if (req.method == "GET" && path == "/v2/voices")
		{
			nlohmann::json voices = nlohmann::json::array();
			voices.push_back({{"voice_id", "premade_1"}, {"name", "Adam"}, {"category", "premade"}, {"description", "Deep narrator"},
				{"preview_url", "https://example.invalid/premade_1.mp3"}, {"is_owner", false}, {"labels", {{"accent", "american"}, {"age", 40}}}});
			voices.push_back({{"voice_id", "cloned_1"}, {"name", "My Clone"}, {"category", "cloned"}, {"description", ""}, {"labels", nlohmann::json::object()}});
			voices.push_back({{"voice_id", "generated_1"}, {"name", "Sea Captain"}, {"category", "generated"}, {"is_owner", true}});
			res.set_content(nlohmann::json{{"voices", voices}, {"has_more", false}}.dump(), "application/json");
			return;
		}
		if (req.method == "DELETE" && StartsWith(path, "/v1/voices/"))
		{
			if (path == "/v1/voices/premade_1")
			{
				SendError(res, 403, "voice_not_owned", "You cannot delete a premade voice.");
				return;
			}
			res.status = 204;
			return;
		}
		if (req.method != "POST")
		{
			SendError(res, 404, "not_found", "Unknown endpoint " + path);
			return;
		}
		if (path == "/v1/voices/add")
		{
			if (!req.has_file("name") || !req.has_file("files"))
			{
				res.status = 422;
				res.set_content(R"({"detail":[{"loc":["body","files"],"msg":"field required"}]})", "application/json");
				return;
			}
			std::lock_guard<std::mutex> lock(mutex_);
			res.set_content(nlohmann::json{{"voice_id", "cloned_" + std::to_string(++next_voice_)}, {"requires_verification", false}}.dump(), "application/json");
			return;
		}
		if (path == "/v1/text-to-voice")
		{
			res.set_content(nlohmann::json{{"voice_id", "designed_1"}}.dump(), "application/json");
			return;
		}
		if (path == "/v1/text-to-voice/design")
		{
			if (lossless_refused())
			{
				return;
			}
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			const std::string text = body.is_object() && body.contains("text") ? body["text"].get<std::string>() : std::string("This is an automatically written preview line for the designed voice.");
			nlohmann::json previews = nlohmann::json::array();
			previews.push_back({{"audio_base_64", Base64(Mp3Frames(5))}, {"generated_voice_id", "gen_a"}, {"media_type", "audio/mpeg"}, {"duration_secs", 0.5}, {"language", "en"}});
			previews.push_back({{"audio_base_64", Base64(Wav(Tone(16000, 1), 16000, 1))}, {"generated_voice_id", "gen_b"}, {"media_type", "audio/wav"}, {"duration_secs", 0.5}});
			previews.push_back({{"audio_base_64", Base64(AudioFor(format, 1))}, {"generated_voice_id", "gen_c"}, {"media_type", "audio/pcm"}, {"duration_secs", 0.5}});
			res.set_header("character-cost", std::to_string(CharacterCount(text)));
			res.set_content(nlohmann::json{{"previews", previews}, {"text", text}}.dump(), "application/json");
			return;
		}
		const bool audio_path = path == "/v1/sound-generation" || path == "/v1/music" || path == "/v1/text-to-dialogue"
			|| StartsWith(path, "/v1/text-to-speech/") || StartsWith(path, "/v1/speech-to-speech/") || path == "/v1/music/stem-separation";
		if (!audio_path)
		{
			SendError(res, 404, "not_found", "Unknown endpoint " + path);
			return;
		}
		if (lossless_refused())
		{
			return;
		}
		const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
		int cost = 0;
		if (body.is_object())
		{
			for (const char* field : {"text", "prompt"})
			{
				if (body.contains(field) && body[field].is_string())
				{
					cost += CharacterCount(body[field].get<std::string>());
				}
			}
			if (body.contains("inputs") && body["inputs"].is_array())
			{
				for (const auto& line : body["inputs"])
				{
					cost += CharacterCount(line.value("text", std::string()));
				}
			}
		}
		res.set_header("character-cost", std::to_string(cost));
		if (path == "/v1/music/stem-separation")
		{
			const std::string variation = req.has_file("stem_variation_id") ? req.get_file_value("stem_variation_id").content : std::string("six_stems_v1");
			std::vector<std::pair<std::string, std::string>> files = stem_files;
			if (files.empty())
			{
				const std::vector<std::string> names = Lower(variation) == "two_stems_v1"
					? std::vector<std::string>{"vocals", "instrumental"}
					: std::vector<std::string>{"vocals", "drums", "bass", "other", "piano", "guitar"};
				const bool mp3 = StartsWith(format, "mp3_");
				for (const std::string& name : names)
				{
					files.emplace_back(name + (mp3 ? ".mp3" : ".pcm"), mp3 ? Mp3Frames(4) : Tone(RateOf(format), 1));
				}
			}
			res.set_content(MakeZip(files), "application/zip");
			return;
		}
		const int channels = path == "/v1/music" ? 2 : 1;
		const std::string audio = AudioFor(format, channels);
		if (path.size() > 16 && path.compare(path.size() - 16, 16, "/with-timestamps") == 0)
		{
			const std::string text = body.is_object() ? body.value("text", std::string()) : std::string();
			nlohmann::json characters = nlohmann::json::array();
			nlohmann::json starts = nlohmann::json::array();
			nlohmann::json ends = nlohmann::json::array();
			int index = 0;
			for (size_t i = 0; i < text.size();)
			{
				size_t len = 1;
				const unsigned char c = static_cast<unsigned char>(text[i]);
				len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
				characters.push_back(text.substr(i, len));
				starts.push_back(0.1 * index);
				ends.push_back(0.1 * (index + 1));
				++index;
				i += len;
			}
			res.set_content(nlohmann::json{{"audio_base64", Base64(audio)},
				{"alignment", {{"characters", characters}, {"character_start_times_seconds", starts}, {"character_end_times_seconds", ends}}}}.dump(), "application/json");
			return;
		}
		res.set_content(audio, StartsWith(format, "mp3_") ? "audio/mpeg" : StartsWith(format, "wav_") ? "audio/wav" : "application/octet-stream");
	}
}
