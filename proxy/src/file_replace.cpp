#include "src/file_replace.h"

#include <fstream>

#include "platform/platform.h"

namespace dravik_proxy {

bool write_file_replacing(const std::filesystem::path& target, const std::string& bytes) {
    std::filesystem::path temporary = target;
    temporary += ".tmp." + std::to_string(platform::current_pid());
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace dravik_proxy
