/*
 * Loads shared libraries at run time and looks up symbols in them, turning the dynamic loader's
 * failures into errors that name the library, and tells by file name whether a library is already
 * mapped.
 */
#include "platform/dynlib.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace lmr::platform {

Result<DynLib> DynLib::open(std::string_view what, std::initializer_list<const char*> sonames) {
    std::string last_error;
    for (const char* soname : sonames) {
        if (void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return DynLib(handle, what);
        // Each failure overwrites the one before, so the error carries the loader's message for
        // the last name tried.
        if (const char* err = dlerror()) last_error = err;
    }
    return fail(CliError::io("Failed to load " + std::string(what), Cause(last_error)));
}

void* DynLib::lookup(const char* name) const {
    return dlsym(handle_, name);
}

CliError DynLib::missing_symbol(const char* name) const {
    return CliError::io("Failed to load " + std::string(what_), Cause(std::string("missing symbol ") + name));
}

bool is_library_mapped(std::string_view prefix) {
    struct Search {
        std::string_view prefix;
        bool found = false;
    } search{prefix};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            auto slash = path.rfind('/');
            // "/usr/lib/libcurl.so.4" is compared as "libcurl.so.4".
            std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
            if (file.starts_with(s->prefix)) s->found = true;
            // A non-zero return ends the walk at the first match.
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

}  // namespace lmr::platform
