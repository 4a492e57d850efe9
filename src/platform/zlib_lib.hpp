// zlib's functions, opened with dlopen on first use: the one table that the
// gzip codec and the raw deflate streams of zip archives share. Internal to
// src/platform.
#pragma once

#include <zlib.h>

#include <string_view>
#include <tuple>

#include "platform/dynlib.hpp"

namespace lmr::platform {

struct ZlibLib {
    decltype(&zlibVersion) version = nullptr;
    decltype(&deflateInit2_) deflate_init = nullptr;
    decltype(&deflate) deflate_fn = nullptr;
    decltype(&deflateEnd) deflate_end = nullptr;
    decltype(&inflateInit2_) inflate_init = nullptr;
    decltype(&inflate) inflate_fn = nullptr;
    decltype(&inflateEnd) inflate_end = nullptr;
    decltype(&crc32) crc = nullptr;

    static constexpr std::string_view kWhat = "zlib";
    static constexpr const char* kSoname = "libz.so.1";
    static constexpr auto symbols() {
        return std::tuple{
            Symbol{&ZlibLib::version, "zlibVersion"},     Symbol{&ZlibLib::deflate_init, "deflateInit2_"},
            Symbol{&ZlibLib::deflate_fn, "deflate"},      Symbol{&ZlibLib::deflate_end, "deflateEnd"},
            Symbol{&ZlibLib::inflate_init, "inflateInit2_"}, Symbol{&ZlibLib::inflate_fn, "inflate"},
            Symbol{&ZlibLib::inflate_end, "inflateEnd"},  Symbol{&ZlibLib::crc, "crc32"},
        };
    }
};

// The loaded table, or the failure to load it as a cause.
inline Step<const ZlibLib*> zlib_table() {
    const auto& lib = library_table<ZlibLib>();
    if (!lib) return std::unexpected(Cause(lib.error().display()).caused_by(lib.error().cause()));
    return &*lib;
}

}  // namespace lmr::platform
