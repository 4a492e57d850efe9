#include "platform/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lmr::platform {

Step<TempDirectory> TempDirectory::create(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Cause(ec.message()));
    return create_in(base, prefix);
}

Step<TempDirectory> TempDirectory::create_in(const std::filesystem::path& parent, std::string_view prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(Cause::from_errno(errno));
    return TempDirectory(std::filesystem::path(pattern));
}

TempDirectory::~TempDirectory() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace lmr::platform
