// Runs python3 scripts that build archives with `tarfile` at test time, so
// hostile archives come from an independent writer rather than our own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.hpp"

namespace lmr::testing {

// Runs `script` with python3 in `dir`; `T` is a preamble with helpers:
// add_file(tar, name, data, mode=0o644), add_dir, add_link(tar, name, target),
// add_hardlink, add_special(tar, name, type).
inline std::string run_python(const std::filesystem::path& dir, const std::string& script) {
    static const std::string preamble = R"(
import io, tarfile, gzip, zlib, os, sys
def info(name, type=tarfile.REGTYPE, mode=0o644):
    i = tarfile.TarInfo(name); i.type = type; i.mode = mode; i.mtime = 1700000000; return i
def add_file(t, name, data=b'x', mode=0o644):
    i = info(name, mode=mode); i.size = len(data); t.addfile(i, io.BytesIO(data))
def add_dir(t, name, mode=0o755):
    t.addfile(info(name, tarfile.DIRTYPE, mode))
def add_link(t, name, target):
    i = info(name, tarfile.SYMTYPE); i.linkname = target; t.addfile(i)
def add_hardlink(t, name, target):
    i = info(name, tarfile.LNKTYPE); i.linkname = target; t.addfile(i)
def add_special(t, name, type):
    t.addfile(info(name, type))
)";
    platform::ProcessSpec spec;
    spec.argv = {"python3", "-c", preamble + script};
    spec.cwd = dir.string();
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().text());
    return r ? r->out : std::string();
}

}  // namespace lmr::testing
