// Where the program's text goes: standard output for results, standard error
// for everything else. Commands receive a Console; tests hand them one that
// writes to memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"
#include "error/cli_error.hpp"

namespace lmr::output {

class Sink {
public:
    virtual ~Sink() = default;
    // Writes all of `text`; a failure carries the system's error.
    virtual Step<void> write(std::string_view text) = 0;
    virtual bool is_terminal() const = 0;
    // The width of the terminal in columns, asked anew at each call so that
    // a resize is followed; nothing when it is not a terminal or will not say.
    virtual std::optional<std::size_t> columns() const { return std::nullopt; }
    // Held while a multi-part piece is written, so that it is not interleaved
    // with the spinner's redraws or another thread's lines.
    std::mutex& lock() { return mutex_; }

private:
    std::mutex mutex_;
};

// A file descriptor of the process (1 or 2).
class FdSink final : public Sink {
public:
    explicit FdSink(int fd);
    Step<void> write(std::string_view text) override;
    bool is_terminal() const override { return terminal_; }
    std::optional<std::size_t> columns() const override;

private:
    int fd_;
    bool terminal_;
};

// Memory, for tests; `terminal` pretends to be one.
class StringSink final : public Sink {
public:
    explicit StringSink(bool terminal = false) : terminal_(terminal) {}
    Step<void> write(std::string_view text) override {
        text_.append(text);
        return {};
    }
    bool is_terminal() const override { return terminal_; }
    std::optional<std::size_t> columns() const override {
        std::size_t n = columns_.load();
        return n == 0 ? std::nullopt : std::optional(n);
    }
    // The terminal it pretends to be is `n` columns wide from now on.
    void set_columns(std::size_t n) { columns_.store(n); }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
    bool terminal_;
    // 0: none said.
    std::atomic<std::size_t> columns_{0};
};

struct Console {
    Sink& out;
    Sink& err;
    bool stdin_terminal = false;
    const EnvVars& env;
    // Standard input read to its end; nothing piped unless set (the process
    // console reads the real one, tests hand in their text).
    std::function<Step<std::string>()> read_stdin = [] { return Step<std::string>(); };
    // Whether a path the user names leads to that same standard input, so a
    // command lets it have one reader: none does unless set (the process
    // console asks the system, tests name their own).
    std::function<bool(const std::filesystem::path&)> is_stdin = [](const std::filesystem::path&) { return false; };

    // The process's own standard streams and environment.
    static Console& process();
};

}  // namespace lmr::output
