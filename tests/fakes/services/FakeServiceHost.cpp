#include "FakeServiceHost.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

#ifndef FAKE_SERVICES_FIXTURE_DIR
#define FAKE_SERVICES_FIXTURE_DIR ""
#endif

namespace fake_services
{
	namespace
	{
		// Large enough for the telemetry batches and JSON bodies the tests read back; file uploads are cut.
		constexpr size_t RecordedBodyCap = 256 * 1024;
	}

	Fault FaultFromJson(const nlohmann::json& j)
	{
		Fault fault;
		fault.match = j.value("match", std::string());
		fault.status = j.value("status", 500);
		if (j.contains("body"))
		{
			fault.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
		}
		fault.content_type = j.value("content_type", std::string("application/json"));
		if (j.contains("headers") && j["headers"].is_object())
		{
			for (const auto& [name, value] : j["headers"].items())
			{
				fault.headers[name] = value.is_string() ? value.get<std::string>() : value.dump();
			}
		}
		fault.times = j.value("times", 1);
		fault.drop_connection = j.value("drop_connection", false);
		fault.body_contains = j.value("body_contains", std::string());
		fault.skip = j.value("skip", 0);
		return fault;
	}

	nlohmann::json RecordedToJson(const Recorded& r)
	{
		nlohmann::json line = {{"method", r.method}, {"path", r.path}, {"target", r.target}, {"query", r.query}, {"headers", r.headers},
			{"body", r.body}};
		if (!r.parts.empty())
		{
			// Sizes, not file contents; plain fields keep their value.
			nlohmann::json parts = nlohmann::json::array();
			for (const Part& part : r.parts)
			{
				nlohmann::json entry = {{"name", part.name}, {"filename", part.filename}, {"content_type", part.content_type},
					{"size", part.content.size()}};
				if (part.filename.empty())
				{
					entry["value"] = part.content;
				}
				parts.push_back(std::move(entry));
			}
			line["parts"] = std::move(parts);
		}
		return line;
	}

	bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const
	{
		return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y)
		{
			return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
		});
	}

	FakeServiceHost::FakeServiceHost(std::string record_path)
		: server_(std::make_unique<httplib::Server>())
		, record_path_(std::move(record_path))
		, fixture_dir_(FAKE_SERVICES_FIXTURE_DIR)
	{
		InstallControlRoutes();
	}

	FakeServiceHost::~FakeServiceHost()
	{
		Stop();
	}

	Handler FakeServiceHost::Wrap(Handler handler)
	{
		return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res)
		{
			Record(req);
			if (!ApplyFault(req, res))
			{
				handler(req, res);
			}
		};
	}

	void FakeServiceHost::Get(const std::string& prefix, const std::string& pattern, Handler handler)
	{
		server_->Get(prefix + pattern, Wrap(std::move(handler)));
	}

	void FakeServiceHost::Post(const std::string& prefix, const std::string& pattern, Handler handler)
	{
		server_->Post(prefix + pattern, Wrap(std::move(handler)));
	}

	void FakeServiceHost::Put(const std::string& prefix, const std::string& pattern, Handler handler)
	{
		server_->Put(prefix + pattern, Wrap(std::move(handler)));
	}

	void FakeServiceHost::Delete(const std::string& prefix, const std::string& pattern, Handler handler)
	{
		server_->Delete(prefix + pattern, Wrap(std::move(handler)));
	}

	void FakeServiceHost::PostMultipart(const std::string& prefix, const std::string& pattern, Handler handler)
	{
		// httplib files parsed parts by name; reading them as they arrive keeps the order the client sent.
		server_->Post(prefix + pattern, [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
			const httplib::ContentReader& reader)
		{
			httplib::Request full = req;
			std::vector<Part> parts;
			if (req.is_multipart_form_data())
			{
				reader(
					[&parts](const httplib::MultipartFormData& file)
					{
						parts.push_back(Part{file.name, file.filename, file.content_type, std::string()});
						return true;
					},
					[&parts](const char* data, size_t length)
					{
						parts.back().content.append(data, length);
						return true;
					});
				for (const Part& part : parts)
				{
					full.files.emplace(part.name, httplib::MultipartFormData{part.name, part.content, part.filename, part.content_type});
				}
			}
			else
			{
				reader([&full](const char* data, size_t length)
				{
					full.body.append(data, length);
					return true;
				});
			}
			Record(full, std::move(parts));
			if (!ApplyFault(full, res))
			{
				handler(full, res);
			}
		});
	}

	void FakeServiceHost::InstallControlRoutes()
	{
		// Lets a test in another process (the SDK tests, scripts/demo) script faults and read what was asked.
		server_->Post("/_control/fault", [this](const httplib::Request& req, httplib::Response& res)
		{
			const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
			if (!body.is_object())
			{
				res.status = 400;
				res.set_content(R"({"error":"fault must be a JSON object"})", "application/json");
				return;
			}
			AddFault(FaultFromJson(body));
			res.set_content(R"({"ok":true})", "application/json");
		});
		server_->Post("/_control/reset", [this](const httplib::Request&, httplib::Response& res)
		{
			ClearFaults();
			std::lock_guard<std::mutex> lock(mutex_);
			requests_.clear();
			res.set_content(R"({"ok":true})", "application/json");
		});
		server_->Get("/_control/requests", [this](const httplib::Request&, httplib::Response& res)
		{
			nlohmann::json list = nlohmann::json::array();
			std::lock_guard<std::mutex> lock(mutex_);
			for (const Recorded& r : requests_)
			{
				list.push_back(Shown(r));
			}
			res.set_content(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
		});
	}

	int FakeServiceHost::Start(int port)
	{
		// Unknown paths answer 404 with a JSON body, as the real APIs do, and are recorded like any request.
		auto not_found = [this](const httplib::Request& req, httplib::Response& res)
		{
			Record(req);
			if (ApplyFault(req, res))
			{
				return;
			}
			res.status = 404;
			res.set_content(nlohmann::json({{"error", "not found"}, {"path", req.path}}).dump(), "application/json");
		};
		server_->Get(".*", not_found);
		server_->Post(".*", not_found);
		server_->Put(".*", not_found);
		server_->Delete(".*", not_found);
		port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
		if (port_ <= 0)
		{
			return -1;
		}
		thread_ = std::thread([this]() { server_->listen_after_bind(); });
		while (!server_->is_running())
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return port_;
	}

	void FakeServiceHost::Stop()
	{
		if (thread_.joinable())
		{
			server_->stop();
			thread_.join();
		}
	}

	std::string FakeServiceHost::BaseUrl() const
	{
		return "http://127.0.0.1:" + std::to_string(port_);
	}

	void FakeServiceHost::AddFault(Fault fault)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		faults_.push_back(std::move(fault));
	}

	void FakeServiceHost::ClearFaults()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		faults_.clear();
	}

	void FakeServiceHost::HideHeader(const std::string& name)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		hidden_headers_.push_back(name);
	}

	// Callers hold mutex_.
	nlohmann::json FakeServiceHost::Shown(const Recorded& r) const
	{
		Recorded shown = r;
		for (const std::string& name : hidden_headers_)
		{
			auto found = shown.headers.find(name);
			if (found != shown.headers.end())
			{
				found->second = "(hidden)";
			}
		}
		return RecordedToJson(shown);
	}

	std::vector<Recorded> FakeServiceHost::Requests() const
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return requests_;
	}

	std::vector<Recorded> FakeServiceHost::RequestsMatching(const std::string& match) const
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

	void FakeServiceHost::Record(const httplib::Request& req, std::vector<Part> parts)
	{
		Recorded r;
		r.method = req.method;
		r.path = req.path;
		r.target = req.target;
		for (const auto& [name, value] : req.params)
		{
			r.query[name] = value;
		}
		for (const auto& [name, value] : req.headers)
		{
			r.headers[name] = value;
		}
		r.body = req.body.size() <= RecordedBodyCap ? req.body : req.body.substr(0, RecordedBodyCap);
		if (parts.empty())
		{
			for (const auto& [name, file] : req.files)
			{
				parts.push_back(Part{file.name, file.filename, file.content_type, file.content});
			}
		}
		r.parts = std::move(parts);
		std::lock_guard<std::mutex> lock(mutex_);
		if (!record_path_.empty())
		{
			nlohmann::json line = Shown(r);
			line["body_bytes"] = req.body.size();
			std::ofstream(record_path_, std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
		}
		requests_.push_back(std::move(r));
	}

	bool FakeServiceHost::ApplyFault(const httplib::Request& req, httplib::Response& res)
	{
		const std::string key = req.method + " " + req.path;
		Fault fault;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			auto it = faults_.begin();
			for (; it != faults_.end(); ++it)
			{
				if (it->times > 0 && key.find(it->match) != std::string::npos
					&& (it->body_contains.empty() || req.body.find(it->body_contains) != std::string::npos))
				{
					break;
				}
			}
			if (it == faults_.end())
			{
				return false;
			}
			if (it->skip > 0)
			{
				--it->skip;
				return false;
			}
			fault = *it;
			if (--it->times <= 0)
			{
				faults_.erase(it);
			}
		}
		if (fault.hold_until.valid())
		{
			fault.hold_until.wait();
		}
		res.status = fault.status;
		for (const auto& [name, value] : fault.headers)
		{
			res.set_header(name.c_str(), value);
		}
		if (fault.drop_connection)
		{
			// Promise a body and close before sending it: the client sees the connection end mid-reply.
			res.set_content_provider(fault.body.size() + 1024, fault.content_type.c_str(),
				[](size_t, size_t, httplib::DataSink&) { return false; });
			return true;
		}
		res.set_content(fault.body, fault.content_type.c_str());
		return true;
	}
}
