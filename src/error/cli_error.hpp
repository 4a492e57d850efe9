// The program's one error type. Every step that can fail returns
// `Result<T>`; the top level prints the error once and exits with the code
// its kind fixes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace lmr {

// The underlying failure of a platform facility (I/O, JSON, HTTP, CSV,
// credential store): its display text first, then what caused it in turn.
class Cause {
public:
    Cause() = default;
    explicit Cause(std::string text) { chain_.push_back(std::move(text)); }

    // The operating system's text for an errno value.
    static Cause from_errno(int err);
    // That text alone, without the errno number: the words a std::error_code
    // prints, for messages that have always shown just those.
    static Cause system_message(int err);

    // This cause, explained further by `inner`.
    Cause caused_by(Cause inner) &&;

    const std::vector<std::string>& chain() const { return chain_; }
    // The whole chain on one line, each text followed by what caused it
    // ("failed to write …: No space left on device (os error 28)").
    std::string joined() const;
    const std::string& text() const;
    bool empty() const { return chain_.empty(); }

private:
    std::vector<std::string> chain_;
};

class CliError;

// How the worker dashboard groups an error when it shows it.
enum class ErrorCategory : std::uint8_t {
    Auth = 0,
    Api = 1,
    Http = 2,
    Input = 3,
    Other = 4,
};

// The dashboard's form of an error: it shows a failed fetch instead of
// ending the process.
struct ErrorReport {
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::uint16_t> status;
    ErrorCategory category = ErrorCategory::Other;
};

class CliError {
public:
    // The order is fixed: the report's tables are indexed by it.
    enum class Kind : std::uint8_t {
        Usage,
        Auth,
        Api,
        WorkersPlanInsufficient,
        Http,
        HttpBody,
        ResponseParse,
        Csv,
        Message,
        User,
        Project,
        IoWithHint,
        Io,
        Json,
        Keychain,
        Exit,
    };

    // Constructors of the common kinds; a hint given here is present even when empty.
    static CliError usage(std::string message);
    static CliError auth(std::string message, std::string hint);
    static CliError api(std::string message, std::string hint);
    static CliError api_from_string(std::string message, std::string hint) { return api(std::move(message), std::move(hint)); }
    static CliError api_message(std::string message);
    static CliError api_status(std::string message, std::optional<std::string> hint, std::optional<std::uint16_t> status);
    static CliError user(std::string message, std::string hint);
    static CliError user_message(std::string message);
    static CliError user_from_string(std::string message, std::string hint) { return user(std::move(message), std::move(hint)); }
    static CliError user_with_hint_string(std::string message, std::string hint) { return user(std::move(message), std::move(hint)); }
    static CliError project(std::string message, std::string hint);
    static CliError project_from_string(std::string message, std::string hint) { return project(std::move(message), std::move(hint)); }

    // The other kinds, built directly with their fields.
    static CliError workers_plan_insufficient();
    static CliError http(std::string message, std::optional<std::string> hint, Cause cause);
    static CliError http_body(std::string message, Cause cause);
    static CliError response_parse(std::string message, Cause cause);
    static CliError csv(std::string message, Cause cause);
    static CliError message_only(std::string message);
    static CliError io_with_hint(std::string message, std::optional<std::string> hint, Cause cause);
    static CliError io(std::string message, Cause cause);
    static CliError json(std::string message, Cause cause);
    static CliError keychain(std::string message, Cause cause);
    static CliError exit(std::string message, std::optional<std::string> hint, std::int32_t code);

    // Attaches or replaces the hint on the kinds that carry one; the others
    // come back unchanged.
    static CliError with_hint(CliError error, std::string_view hint);
    static CliError with_hint_string(CliError error, std::string hint);
    CliError&& with_hint(std::string hint) &&;

    Kind kind() const { return kind_; }
    bool has_hint_field() const;
    bool has_cause_field() const;

    // The display text: the message, or the fixed text of the plan kind.
    std::string display() const;
    // Appends the display text to `sink`; nothing else (no label, no hint).
    void write_message(std::string& sink) const;

    // The hint the report shows: the kind's own hint when it has that field,
    // the fixed keychain hint for `Keychain`, none otherwise.
    std::optional<std::string> report_hint() const;
    static constexpr std::string_view kKeychainHint =
        "Set LUMORA_KEYRING=0 to use file-based auth instead of the OS keychain.";

    ErrorCategory category() const;
    // The dashboard's form; the cause and the exit code are not carried over.
    ErrorReport to_report() &&;
    const std::string& message() const { return message_; }
    const std::optional<std::string>& hint() const { return hint_; }
    std::optional<std::uint16_t> status() const { return status_; }
    const Cause& cause() const { return cause_; }
    std::int32_t code() const { return code_; }

    // The process exit code of this error.
    int exit_code() const;

private:
    CliError(Kind kind, std::string message, std::optional<std::string> hint = std::nullopt, Cause cause = {})
        : kind_(kind), message_(std::move(message)), hint_(std::move(hint)), cause_(std::move(cause)) {}

    Kind kind_;
    std::string message_;
    std::optional<std::string> hint_;
    std::optional<std::uint16_t> status_;
    Cause cause_;
    std::int32_t code_ = 0;
};

template <class T>
using Result = std::expected<T, CliError>;

// Shorthand for the failing branch: `return fail(CliError::usage("…"));`.
inline std::unexpected<CliError> fail(CliError error) { return std::unexpected<CliError>(std::move(error)); }

// Outcome of one local step whose failure is a platform cause.
template <class T>
using Step = std::expected<T, Cause>;

// Passes a successful step through; a failed one becomes `make(cause)`.
template <class T, class Make>
Result<T> wrap_step(Step<T> step, Make make) {
    if (step) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*step);
        }
    }
    return fail(make(std::move(step.error())));
}

// A failed local I/O step becomes an `Io` error with `message` and the step's
// error as its cause.
template <class T>
Result<T> wrap_io(Step<T> step, std::string message) {
    return wrap_step(std::move(step), [&](Cause c) { return CliError::io(std::move(message), std::move(c)); });
}

// The context wrappers of the local steps that commands share.
template <class T> Result<T> wrap_confirmation_read_error(Step<T> s) { return wrap_io(std::move(s), "Failed to read confirmation"); }
template <class T> Result<T> wrap_reopen_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to reopen " + std::string(path)); }
template <class T> Result<T> wrap_rewind_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to rewind " + std::string(path)); }
template <class T> Result<T> wrap_staging_dir_create_error(Step<T> s) { return wrap_io(std::move(s), "Failed to create worker source staging directory"); }
template <class T> Result<T> wrap_write_path_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to write " + std::string(path)); }
template <class T> Result<T> wrap_create_path_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to create " + std::string(path)); }
template <class T> Result<T> wrap_prompt_error(Step<T> s) { return wrap_io(std::move(s), "Prompt failed"); }
template <class T> Result<T> wrap_staged_project_dir_error(Step<T> s) { return wrap_io(std::move(s), "Failed to create staged project directory"); }
template <class T> Result<T> wrap_workers_config_dir_error(Step<T> s) { return wrap_io(std::move(s), "Failed to create workers config directory"); }
template <class T> Result<T> wrap_staging_dir_read_error(Step<T> s) { return wrap_io(std::move(s), "Failed to read worker source staging directory"); }
template <class T> Result<T> wrap_source_move_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to move worker source to " + std::string(path)); }
template <class T> Result<T> wrap_staged_source_read_error(Step<T> s) { return wrap_io(std::move(s), "Failed to read staged worker source"); }
template <class T> Result<T> wrap_staging_dir_in_error(Step<T> s, std::string_view path) { return wrap_io(std::move(s), "Failed to create a staging directory in " + std::string(path)); }
template <class T> Result<T> wrap_tsx_exec_error(Step<T> s) { return wrap_io(std::move(s), "Failed to execute tsx"); }
template <class T> Result<T> wrap_completions_write_error(Step<T> s) { return wrap_io(std::move(s), "failed to write shell completions"); }
template <class T> Result<T> wrap_output_write_error(Step<T> s) { return wrap_io(std::move(s), "Failed to write output"); }
template <class T> Result<T> wrap_worker_serialize_error(Step<T> s) {
    return wrap_step(std::move(s), [](Cause c) { return CliError::json("Failed to serialize worker", std::move(c)); });
}

}  // namespace lmr
