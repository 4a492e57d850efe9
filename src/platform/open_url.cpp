#include "platform/open_url.hpp"

#include <string>

#include "base/ascii.hpp"
#include "platform/process.hpp"

namespace lmr::platform {

bool is_web_url(std::string_view url) {
    auto has_scheme = [&](std::string_view scheme) {
        return url.size() > scheme.size() && ascii_lower(url.substr(0, scheme.size())) == scheme;
    };
    // The opener reads its argument as options when it starts with "-"; a
    // scheme never does. Control characters have no place in a URL.
    for (char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return has_scheme("http://") || has_scheme("https://");
}

Step<void> open_url(std::string_view url) {
    if (!is_web_url(url)) return std::unexpected(Cause("not an http or https URL"));
    ProcessSpec spec;
    spec.argv = {"xdg-open", std::string(url)};
    // The browser it starts may outlive it and must not hold our streams.
    spec.in = Stdio::Null;
    spec.out = Stdio::Null;
    spec.err = Stdio::Null;
    auto run = run_process(spec);
    if (!run) return std::unexpected(run.error());
    if (run->exit_code != 0)
        return std::unexpected(Cause("xdg-open exited with status " + std::to_string(run->exit_code)));
    return {};
}

}  // namespace lmr::platform
