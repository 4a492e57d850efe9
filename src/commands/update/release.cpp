/*
 * Checks version texts and builds the names and URLs of one release from a base URL and a version;
 * nothing here touches the network or the disk.
 */
#include "commands/update/release.hpp"

namespace lmr::commands::update {

bool is_version_text(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

Release describe_release(std::string_view base_url, std::string_view version) {
    Release r;
    r.tag = "v" + std::string(version);
    // The archive name carries no version; only the tag does. Version 1.2.3 gives the path
    // /releases/v1.2.3/lmr-x86_64-unknown-linux-gnu.tar.gz after the base URL.
    r.archive_name = "lmr-" + std::string(kBuildTarget) + "." + std::string(kArchiveExtension);
    r.archive_url = std::string(base_url) + "/releases/" + r.tag + "/" + r.archive_name;
    r.checksum_url = r.archive_url + ".sha256";
    r.executable_entry = "lmr-" + std::string(kBuildTarget) + "/" + std::string(kExecutableName);
    return r;
}

bool is_prerelease(std::string_view version) { return version.find('-') != std::string_view::npos; }

}  // namespace lmr::commands::update
