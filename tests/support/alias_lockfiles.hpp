// YAML documents whose aliases expand without bound when each is copied
// where it is used, and a pnpm lockfile of the usual shape: what the tests
// and the bench of the local-dependency check read.
#pragma once

#include <cstddef>
#include <string>

namespace lmr::testing {

// `depth` lines "aN: &aN [*aN-1, *aN-1]" below "a0: &a0 [x]": a document of
// a few hundred bytes whose copies double at every line.
inline std::string alias_bomb(std::size_t depth) {
    std::string text = "a0: &a0 [x]\n";
    for (std::size_t i = 1; i <= depth; ++i) {
        const std::string n = std::to_string(i), previous = std::to_string(i - 1);
        text += "a" + n + ": &a" + n + " [*a" + previous + ", *a" + previous + "]\n";
    }
    return text;
}

// The same anchors inside one mapping key and nowhere else: the key's own
// copies double at every level, while the key written back as YAML (a node
// met twice written once, with an anchor) stays short.
inline std::string alias_bomb_key(std::size_t depth) {
    std::string text = "? [&a0 [x]";
    for (std::size_t i = 1; i <= depth; ++i) {
        const std::string n = std::to_string(i), previous = std::to_string(i - 1);
        text += ", &a" + n + " [*a" + previous + ", *a" + previous + "]";
    }
    return text + "]\n: y\n";
}

// A pnpm lockfile (version 9) of `packages` packages with their snapshots
// and a root importer depending on each tenth: about 290 bytes a package,
// no aliases, no local references.
inline std::string ordinary_pnpm_lockfile(std::size_t packages) {
    auto name = [](std::size_t i) { return "pkg-" + std::to_string(i) + "-utility"; };
    auto version = [](std::size_t i) { return std::to_string(1 + i % 7) + "." + std::to_string(i % 13) + "." + std::to_string(i % 5); };
    std::string text = "lockfileVersion: '9.0'\n\nsettings:\n  autoInstallPeers: true\n  excludeLinksFromLockfile: false\n\n"
                       "importers:\n\n  .:\n    dependencies:\n";
    for (std::size_t i = 0; i < packages; i += 10)
        text += "      " + name(i) + ":\n        specifier: ^" + version(i) + "\n        version: " + version(i) + "\n";
    text += "\npackages:\n\n";
    for (std::size_t i = 0; i < packages; ++i) {
        text += "  " + name(i) + "@" + version(i) + ":\n    resolution: {integrity: sha512-";
        for (std::size_t k = 0; k < 86; ++k) text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 31 + k * 7) % 64];
        text += "==}\n    engines: {node: '>=" + std::to_string(12 + i % 8) + "'}\n";
        if (i % 3 == 0) text += "    peerDependencies:\n      " + name((i + 1) % packages) + ": '*'\n";
    }
    text += "\nsnapshots:\n\n";
    for (std::size_t i = 0; i < packages; ++i) {
        text += "  " + name(i) + "@" + version(i) + ":\n";
        if (i % 2 == 0) {
            text += "    dependencies:\n";
            for (std::size_t d = 1; d <= 3; ++d) {
                const std::size_t j = (i * 7 + d * 13) % packages;
                text += "      " + name(j) + ": " + version(j) + "\n";
            }
        }
    }
    return text;
}

}  // namespace lmr::testing
