// Bytes written as lower-case hexadecimal digits, two a byte.
#pragma once

#include <span>
#include <string>

namespace lmr {

inline void append_hex(std::string& out, std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0f]);
    }
}

}  // namespace lmr
