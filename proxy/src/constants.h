// Fixed names and values of the proxy.
#pragma once

#include <array>
#include <string_view>

namespace dravik_proxy {

inline constexpr std::string_view default_editor_url = "http://localhost:9417/mcp";
inline constexpr std::string_view request_meta_protocol_version = "2026-07-28";
inline constexpr std::string_view meta_key_prefix = "dev.dravik/";
inline constexpr std::string_view build_task_prefix = "bld_";
inline constexpr std::string_view newest_protocol_version = "2025-11-25";
inline constexpr std::array<std::string_view, 4> supported_protocol_versions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

inline constexpr std::string_view reserved_meta_prefix = "io.modelcontextprotocol/";
inline constexpr std::string_view meta_key_client_capabilities = "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view meta_key_protocol_version = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view meta_key_server_info = "io.modelcontextprotocol/serverInfo";
inline constexpr std::string_view meta_key_subscription_id = "io.modelcontextprotocol/subscriptionId";
inline constexpr std::string_view meta_key_tasks = "io.modelcontextprotocol/tasks";

inline constexpr std::string_view proxy_server_name = "dravik-proxy";
inline constexpr std::string_view proxy_server_version = "1.2.0";
inline constexpr std::string_view proxy_user_agent = "TessaronProxy/1.1";

inline constexpr std::array<std::string_view, 3> list_kinds = {"tools", "resources", "prompts"};

}  // namespace dravik_proxy
