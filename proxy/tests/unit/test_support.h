// Shared fixtures of the proxy's unit tests: captured output, environment and folder guards, a raw
// loopback HTTP server for malformed answers and a scripted fake editor (cpp-httplib).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "src/clock.h"
#include "src/editor_link.h"
#include "src/json.h"
#include "src/replies.h"
#include "src/settings.h"
#include "src/test_hooks.h"

namespace test_support {

using dravik_proxy::json;

// Collects reply lines and log lines instead of writing them to the real streams.
class captured_output {
public:
    captured_output() {
        dravik_proxy::set_stdout_sink_for_tests([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        dravik_proxy::set_log_sink_for_tests([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            logs_.push_back(line);
        });
    }
    ~captured_output() {
        dravik_proxy::set_stdout_sink_for_tests({});
        dravik_proxy::set_log_sink_for_tests({});
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> logs() {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    int count_logs(const std::string& fragment) {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& line : logs_) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        logs_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> logs_;
};

// Sets (or unsets, with nullopt) an environment variable for the lifetime of the guard.
class env_var {
public:
    env_var(const char* name, std::optional<std::string> value) : name_(name), previous_(platform::get_env(name)) {
        if (value) {
            platform::set_env(name, *value);
        } else {
            platform::unset_env(name);
        }
    }
    ~env_var() {
        if (previous_) {
            platform::set_env(name_, *previous_);
        } else {
            platform::unset_env(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// A fresh folder under the system temp folder, removed with everything in it.
class temp_dir {
public:
    temp_dir() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() /
                ("dravik-proxy-test-" + std::to_string(platform::current_pid()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::filesystem::path& relative, const std::string& content) const {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << content;
    }

private:
    std::filesystem::path path_;
};

// Changes the working folder for the lifetime of the guard.
class scoped_cwd {
public:
    explicit scoped_cwd(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~scoped_cwd() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// A steady clock that tests move by hand.
class manual_clock {
public:
    manual_clock() {
        dravik_proxy::set_steady_clock_for_tests([this] { return now_.load(); });
    }
    ~manual_clock() { dravik_proxy::set_steady_clock_for_tests({}); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_{1000.0};
};

// Every test starts from a fresh process view with its output captured.
class proxy_test : public ::testing::Test {
protected:
    void SetUp() override {
        dravik_proxy::reset_proxy_state_for_tests();
        dravik_proxy::settings().session_id = "test-session";
    }
    void TearDown() override { dravik_proxy::reset_proxy_state_for_tests(); }

    captured_output output;
};

// Sends every byte, waiting while the socket is busy.
inline void send_bytes(platform::socket_t sock, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto result = platform::send_some(sock, bytes.data() + sent, bytes.size() - sent);
        if (result.count > 0) {
            sent += static_cast<std::size_t>(result.count);
        } else if (result.count < 0 && result.would_block) {
            platform::wait_socket(sock, true, 100);
        } else {
            return;
        }
    }
}

// Reads one HTTP request (headers and a Content-Length body) within two seconds.
inline std::string read_request(platform::socket_t sock) {
    std::string data;
    char buffer[4096];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            std::string lower = data.substr(0, end);
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto at = lower.find("\r\ncontent-length:");
            if (at != std::string::npos) length = std::stoul(data.substr(at + 17));
            if (data.size() >= end + 4 + length) return data;
        }
        if (platform::wait_socket(sock, false, 50) != platform::wait_status::ready) continue;
        const auto result = platform::recv_some(sock, buffer, sizeof(buffer));
        if (result.count <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(result.count));
    }
    return data;
}

// A loopback server that answers each connection with scripted raw bytes. The responder gets the
// socket and the request text and returns whether to close the connection now (false keeps it open,
// stalled, until the server stops).
class raw_http_server {
public:
    using responder = std::function<bool(platform::socket_t, const std::string& request)>;

    explicit raw_http_server(responder respond, bool ipv6 = false) : respond_(std::move(respond)) {
        listener_ = platform::listen_loopback(0, port_, ipv6);
        if (listener_ == platform::invalid_socket) return;
        thread_ = std::thread([this] { run(); });
    }
    // Answers every request with the same bytes and closes.
    static responder reply_with(std::string bytes) {
        return [bytes](platform::socket_t sock, const std::string&) {
            send_bytes(sock, bytes);
            return true;
        };
    }
    ~raw_http_server() {
        running_.store(false);
        if (thread_.joinable()) thread_.join();
        for (auto sock : held_) platform::close_socket(sock);
        platform::close_socket(listener_);
    }
    bool ok() const { return listener_ != platform::invalid_socket; }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return connections_.load(); }

private:
    void run() {
        while (running_.load()) {
            const auto sock = platform::accept_connection(listener_, 20);
            if (sock == platform::invalid_socket) continue;
            connections_.fetch_add(1);
            const std::string request = read_request(sock);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (respond_(sock, request)) {
                platform::close_socket(sock);
            } else {
                held_.push_back(sock);
            }
        }
    }

    responder respond_;
    platform::socket_t listener_ = platform::invalid_socket;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{true};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<platform::socket_t> held_;
};

// A loopback server that hands every connection to `serve` on a thread of its own, with the
// connection's number (0, 1, ...), and closes the socket when serve returns. `running` turns false
// when the server stops; serve should return then.
class connection_server {
public:
    using handler =
        std::function<void(connection_server& server, platform::socket_t, int connection, const std::atomic<bool>& running)>;

    explicit connection_server(handler serve) : serve_(std::move(serve)) {
        listener_ = platform::listen_loopback(0, port_);
        if (listener_ == platform::invalid_socket) return;
        accept_thread_ = std::thread([this] {
            while (running_.load()) {
                const auto sock = platform::accept_connection(listener_, 20);
                if (sock == platform::invalid_socket) continue;
                const int number = accepted_.fetch_add(1);
                std::lock_guard lock(mutex_);
                threads_.emplace_back([this, sock, number] {
                    serve_(*this, sock, number, running_);
                    platform::close_socket(sock);
                    closed_.fetch_add(1);
                });
            }
        });
    }
    ~connection_server() {
        running_.store(false);
        if (accept_thread_.joinable()) accept_thread_.join();
        for (auto& thread : threads_) thread.join();
        platform::close_socket(listener_);
    }
    bool ok() const { return listener_ != platform::invalid_socket; }
    int port() const { return port_; }
    int connections() const { return accepted_.load(); }
    int closed() const { return closed_.load(); }
    void record(const std::string& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Reads one request (head and Content-Length body); empty when the peer closed first or the
    // server stops.
    static std::string next_request(platform::socket_t sock, const std::atomic<bool>& running) {
        std::string data;
        char buffer[65536];
        while (running.load()) {
            const auto end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string lower = data.substr(0, end);
                for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto at = lower.find("\r\ncontent-length:");
                const std::size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 17));
                if (data.size() >= end + 4 + length) return data;
            }
            if (platform::wait_socket(sock, false, 20) != platform::wait_status::ready) continue;
            const auto result = platform::recv_some(sock, buffer, sizeof(buffer));
            if (result.count <= 0) return {};
            data.append(buffer, static_cast<std::size_t>(result.count));
        }
        return {};
    }

private:
    handler serve_;
    platform::socket_t listener_ = platform::invalid_socket;
    int port_ = 0;
    std::thread accept_thread_;
    std::atomic<bool> running_{true};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<std::string> requests_;
};

// Waits until `done` holds, for at most ten seconds.
inline bool wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One request the fake editor received.
struct recorded_request {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    std::string body;
};

// A scripted editor: POST /mcp and GET /health answered by functions the test sets; everything it
// receives is recorded.
class fake_editor {
public:
    struct answer {
        int status = 200;
        std::string body;
    };
    std::function<answer(const json& request)> on_mcp = [](const json& request) {
        return answer{200, json{{"jsonrpc", "2.0"}, {"id", request.value("id", json())}, {"result", json::object()}}.dump()};
    };
    std::function<answer()> on_health = [] { return answer{200, R"({"pid":0})"}; };

    fake_editor() {
        server_.Post("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            const json request = json::parse(req.body, nullptr, false);
            const answer reply = on_mcp(request);
            res.status = reply.status;
            if (!reply.body.empty()) res.set_content(reply.body, "application/json");
        });
        server_.Get("/health", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            const answer reply = on_health();
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        // As the editor does: a reply written in pieces is not held back on a kept connection.
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a server that is already running, so wait for it to get there.
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~fake_editor() {
        dravik_proxy::close_kept_editor_connections_for_tests();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::vector<recorded_request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<json> mcp_bodies() {
        std::vector<json> bodies;
        for (const auto& request : requests()) {
            if (request.path == "/mcp") bodies.push_back(json::parse(request.body, nullptr, false));
        }
        return bodies;
    }

private:
    void record(const httplib::Request& req) {
        recorded_request entry{req.method, req.path, {}, req.body};
        for (const auto& [name, value] : req.headers) entry.headers.emplace(name, value);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(entry));
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<recorded_request> requests_;
};

// Points the proxy at a loopback port as an explicit DRAVIK_URL would.
inline void use_explicit_endpoint(int port, const std::string& mcp_path = "/mcp") {
    dravik_proxy::settings().explicit_url = true;
    std::lock_guard lock(dravik_proxy::routing_mutex());
    auto& link = dravik_proxy::link_state();
    link.host = "127.0.0.1";
    link.port = port;
    link.mcp_path = mcp_path;
    link.health_path = "/health";
    link.url = "http://127.0.0.1:" + std::to_string(port) + mcp_path;
    link.routed_pid = 0;
}

// Routes to a loopback port as if an instance file of the given pid had been chosen and the editor
// there had answered as that file's editor.
inline void use_routed_editor(int port, int pid, const std::string& uproject = {}) {
    dravik_proxy::settings().explicit_url = false;
    std::lock_guard lock(dravik_proxy::routing_mutex());
    auto& link = dravik_proxy::link_state();
    link.host = "127.0.0.1";
    link.port = port;
    link.mcp_path = "/mcp";
    link.health_path = "/health";
    link.url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    link.routed_pid = pid;
    link.routed_uproject_path = uproject;
    ++link.route_generation;
    link.routed_identity_shown = pid > 0;
}

// A pid that certainly names no running process: a child that has ended and been reaped.
inline int dead_pid() {
    const int pid = platform::spawn_process({"true"});
    platform::wait_process(pid);
    return pid;
}

// A port on which nothing listens (bound once, then released).
inline int closed_port() {
    int port = 0;
    const auto sock = platform::listen_loopback(0, port);
    platform::close_socket(sock);
    return port;
}

}  // namespace test_support
