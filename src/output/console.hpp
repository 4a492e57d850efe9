// Where the program's text goes: standard output for results, standard error
// for everything else. Commands receive a Console; tests hand them one that
// writes to memory.
#pragma once

#include <functional>
#include <mutex>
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
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
    bool terminal_;
};

struct Console {
    Sink& out;
    Sink& err;
    bool stdin_terminal = false;
    const EnvVars& env;
    // Standard input read to its end; nothing piped unless set (the process
    // console reads the real one, tests hand in their text).
    std::function<Step<std::string>()> read_stdin = [] { return Step<std::string>(); };

    // The process's own standard streams and environment.
    static Console& process();
};

}  // namespace lmr::output
