// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace lmr::testing {

// The constructor makes the directory and the destructor deletes the tree, so paths handed out by
// the other methods hold only during the object's lifetime. Copying is deleted because two owners
// would remove the same tree.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lmr-test-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so afterwards it names the created
        // directory; on failure `path_` is empty.
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempDir() {
        std::error_code ec;
        // Without owner permissions on the top directory, which a test may have dropped, its
        // entries could not be removed.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Creates `name` (and its parents) holding `text`; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is flushed before
        // the path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    std::filesystem::path mkdir(const std::string& name) const {
        auto dir = path_ / name;
        std::filesystem::create_directories(dir);
        return dir;
    }

    // A file that cannot be opened reads as "", just like an empty one.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
};

}  // namespace lmr::testing
