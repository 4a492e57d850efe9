#include "output/upload_name.hpp"

#include <cerrno>

#include "base/utf8.hpp"
#include "output/content_type.hpp"

namespace lmr::output {

namespace {

// The number of components of a path as the completer counts them: the root,
// a leading ".", "..", and every named part; other "." parts and repeated
// separators do not count.
std::size_t component_count(std::string_view path) {
    std::size_t count = 0;
    bool first = true;
    if (path.starts_with('/')) ++count;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty() && (part != "." || (first && count == 0))) ++count;
        if (!part.empty()) first = false;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return count;
}

}  // namespace

std::string default_upload_file_name(const std::optional<std::string>& name, std::string_view content) {
    if (name) return *name;
    return default_upload_file_name(resolve_content_type(std::nullopt, std::nullopt, content));
}

std::string default_upload_file_name(std::string_view content_type) {
    return "upload." + std::string(extension_for_type(content_type).value_or("bin"));
}

Step<std::filesystem::path> join_optional_path(Step<std::filesystem::path> dir, const std::filesystem::path& name) {
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / name;
}

std::string completer_path(std::span<const std::string> args,
                           const std::function<Step<std::filesystem::path>()>& current_dir) {
    std::string name = args.empty() ? std::string("lmr") : args.front();
    if (component_count(name) < 2) return to_utf8_lossy(name);
    auto joined = join_optional_path(current_dir(), name);
    // A directory that cannot be looked up is not worth a word: the name
    // itself still works from where the shell started the program.
    return to_utf8_lossy(joined ? joined->string() : name);
}

Step<std::filesystem::path> current_directory() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return std::unexpected(Cause::from_errno(ec.value()));
    return dir;
}

}  // namespace lmr::output
