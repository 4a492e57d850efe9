// Opening the heavy shared libraries on first use. A command that never
// sends a request never maps libcurl; one that never touches the keychain
// never maps libsecret, glib or D-Bus. Start-up stays at the cost of a bare
// process.
//
// Each wrapper module (the HTTP layer, the token store, archives, hashes)
// keeps its own table of resolved functions and reaches the library only
// through it; the rest of the program calls those wrappers, never this file.
#pragma once

#include <initializer_list>
#include <string_view>
#include <tuple>

#include "error/cli_error.hpp"

namespace lmr::platform {

// A library opened with dlopen; closed only when the process ends.
class DynLib {
public:
    // Opens the first of `sonames` that loads. `what` names the library in
    // the error ("libcurl").
    static Result<DynLib> open(std::string_view what, std::initializer_list<const char*> sonames);

    // Resolves `name` into `out`; a missing symbol is an error naming both.
    template <class F>
    Result<void> bind(F*& out, const char* name) const {
        void* sym = lookup(name);
        if (!sym) return fail(missing_symbol(name));
        out = reinterpret_cast<F*>(sym);
        return {};
    }

    std::string_view what() const { return what_; }

private:
    DynLib(void* handle, std::string_view what) : handle_(handle), what_(what) {}
    void* lookup(const char* name) const;
    CliError missing_symbol(const char* name) const;

    void* handle_;
    std::string_view what_;
};

// One function of a library's table: the member it fills and its symbol.
template <class Table, class F>
struct Symbol {
    F* Table::*member;
    const char* name;
};

// A library's table of functions, opened and resolved on first use and kept
// for the process (a failure too, reported on every use). `Table` declares
//   static constexpr std::string_view kWhat = "libcrypto";
//   static constexpr const char* kSoname = "libcrypto.so.3";
//   static constexpr auto symbols() { return std::tuple{Symbol{&Table::f, "f"}, ...}; }
template <class Table>
const Result<Table>& library_table() {
    static const Result<Table> table = []() -> Result<Table> {
        auto lib = DynLib::open(Table::kWhat, {Table::kSoname});
        if (!lib) return std::unexpected(lib.error());
        Table t;
        Result<void> bound;
        std::apply([&](auto... symbol) { ((bound = bound ? lib->bind(t.*symbol.member, symbol.name) : bound), ...); },
                   Table::symbols());
        if (!bound) return std::unexpected(bound.error());
        return t;
    }();
    return table;
}

// True when the shared object whose file name starts with `prefix`
// ("libcurl.so") is mapped into this process. Used by tests and `debug`.
bool is_library_mapped(std::string_view prefix);

}  // namespace lmr::platform
