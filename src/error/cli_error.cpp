/*
 * Builds error values and derives from their kind what the user and the calling process get to
 * see. A factory fixes the kind and fills the fields that go with it; a hint may be attached
 * afterwards. Display text, hint, category and exit code are then worked out from the kind on
 * demand, not stored. The switches over the kind have default branches, so a new kind silently
 * takes the default until it is added to each switch that should treat it otherwise.
 */
#include "error/cli_error.hpp"

#include <cstring>
#include <system_error>

namespace lmr {

Cause Cause::from_errno(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which may not be `buf`.
    const char* text = strerror_r(err, buf, sizeof buf);
    return Cause(std::string(text) + " (os error " + std::to_string(err) + ")");
}

// Unlike from_errno, this adds no number, so the text alone does not tell which errno value it
// came from.
Cause Cause::system_message(int err) { return Cause(std::generic_category().message(err)); }

// Appends the texts of `inner` after this cause's own, keeping the chain ordered from outermost to
// deepest: "A" caused by {"B", "C"} becomes {"A", "B", "C"}, which joined() prints as "A: B: C".
// It moves out of this object, so it is called on a temporary or a moved cause.
Cause Cause::caused_by(Cause inner) && {
    for (auto& text : inner.chain_) chain_.push_back(std::move(text));
    return std::move(*this);
}

std::string Cause::joined() const {
    std::string out;
    for (const auto& text : chain_) {
        if (!out.empty()) out += ": ";
        out += text;
    }
    return out;
}

const std::string& Cause::text() const {
    // The function returns a reference, so an empty chain needs a string that outlives the call.
    static const std::string none;
    return chain_.empty() ? none : chain_.front();
}

// Given no hint, the field stays empty, but the Usage kind can still receive one through
// with_hint.
CliError CliError::usage(std::string message) { return CliError(Kind::Usage, std::move(message)); }
CliError CliError::auth(std::string message, std::string hint) { return CliError(Kind::Auth, std::move(message), std::move(hint)); }
CliError CliError::api(std::string message, std::string hint) { return CliError(Kind::Api, std::move(message), std::move(hint)); }
CliError CliError::api_message(std::string message) { return CliError(Kind::Api, std::move(message)); }

CliError CliError::api_status(std::string message, std::optional<std::string> hint, std::optional<std::uint16_t> status) {
    CliError e(Kind::Api, std::move(message), std::move(hint));
    // The constructor takes no status, so it is set afterwards. Only this factory sets one; other
    // Api errors report none.
    e.status_ = status;
    return e;
}

CliError CliError::user(std::string message, std::string hint) { return CliError(Kind::User, std::move(message), std::move(hint)); }
CliError CliError::user_message(std::string message) { return CliError(Kind::User, std::move(message)); }
CliError CliError::project(std::string message, std::string hint) {
    return CliError(Kind::Project, std::move(message), std::move(hint));
}
// The message is left empty here, so message() returns an empty text; display() supplies the fixed
// wording.
CliError CliError::workers_plan_insufficient() { return CliError(Kind::WorkersPlanInsufficient, {}); }

CliError CliError::http(std::string message, std::optional<std::string> hint, Cause cause) {
    return CliError(Kind::Http, std::move(message), std::move(hint), std::move(cause));
}
CliError CliError::http_body(std::string message, Cause cause) {
    return CliError(Kind::HttpBody, std::move(message), std::nullopt, std::move(cause));
}
CliError CliError::response_parse(std::string message, Cause cause) {
    return CliError(Kind::ResponseParse, std::move(message), std::nullopt, std::move(cause));
}
CliError CliError::csv(std::string message, Cause cause) {
    return CliError(Kind::Csv, std::move(message), std::nullopt, std::move(cause));
}
CliError CliError::message_only(std::string message) { return CliError(Kind::Message, std::move(message)); }
CliError CliError::io_with_hint(std::string message, std::optional<std::string> hint, Cause cause) {
    return CliError(Kind::IoWithHint, std::move(message), std::move(hint), std::move(cause));
}
CliError CliError::io(std::string message, Cause cause) { return CliError(Kind::Io, std::move(message), std::nullopt, std::move(cause)); }
CliError CliError::json(std::string message, Cause cause) {
    return CliError(Kind::Json, std::move(message), std::nullopt, std::move(cause));
}
CliError CliError::keychain(std::string message, Cause cause) {
    return CliError(Kind::Keychain, std::move(message), std::nullopt, std::move(cause));
}

CliError CliError::exit(std::string message, std::optional<std::string> hint, std::int32_t code) {
    CliError e(Kind::Exit, std::move(message), std::move(hint));
    // The code is kept as given and becomes the result of exit_code(), including 0.
    e.code_ = code;
    return e;
}

// Tells whether the kind can carry a hint, not whether one is set. Both with_hint forms,
// with_hint_string and report_hint rely on it.
bool CliError::has_hint_field() const {
    switch (kind_) {
        case Kind::Usage:
        case Kind::Auth:
        case Kind::Api:
        case Kind::Http:
        case Kind::User:
        case Kind::Project:
        case Kind::IoWithHint:
        case Kind::Exit:
            return true;
        default:
            return false;
    }
}

// Http and IoWithHint appear in this list and in the hint list; Message and
// WorkersPlanInsufficient are in neither.
bool CliError::has_cause_field() const {
    switch (kind_) {
        case Kind::Http:
        case Kind::HttpBody:
        case Kind::ResponseParse:
        case Kind::Csv:
        case Kind::IoWithHint:
        case Kind::Io:
        case Kind::Json:
        case Kind::Keychain:
            return true;
        default:
            return false;
    }
}

CliError CliError::with_hint(CliError error, std::string_view hint) {
    if (error.has_hint_field()) error.hint_ = std::string(hint);
    return error;
}

CliError CliError::with_hint_string(CliError error, std::string hint) {
    if (error.has_hint_field()) error.hint_ = std::move(hint);
    return error;
}

// Returns a reference to this same object, not a new one. When called on a temporary, the result
// must be moved into a CliError or a Result within the same expression.
CliError&& CliError::with_hint(std::string hint) && {
    if (has_hint_field()) hint_ = std::move(hint);
    return std::move(*this);
}

std::string CliError::display() const {
    std::string text;
    write_message(text);
    return text;
}

void CliError::write_message(std::string& sink) const {
    if (kind_ == Kind::WorkersPlanInsufficient) {
        sink += "workers plan insufficient";
    } else {
        sink += message_;
    }
}

std::optional<std::string> CliError::report_hint() const {
    // Keychain has no hint field, so without this test its errors would report no hint.
    if (kind_ == Kind::Keychain) return std::string(kKeychainHint);
    if (has_hint_field()) return hint_;
    return std::nullopt;
}

// The grouping differs from that of exit_code(): HttpBody and ResponseParse fall under Other here
// yet exit with 5, like Api errors.
ErrorCategory CliError::category() const {
    switch (kind_) {
        case Kind::Auth:
            return ErrorCategory::Auth;
        case Kind::Api:
        case Kind::WorkersPlanInsufficient:
        case Kind::Exit:
            return ErrorCategory::Api;
        case Kind::Http:
            return ErrorCategory::Http;
        case Kind::Usage:
        case Kind::User:
        case Kind::Project:
            return ErrorCategory::Input;
        default:
            return ErrorCategory::Other;
    }
}

ErrorReport CliError::to_report() && {
    ErrorReport report;
    report.hint = report_hint();
    report.status = kind_ == Kind::Api ? status_ : std::nullopt;
    report.category = category();
    // The message is moved out, so this error's own text should not be used after the call. The
    // plan kind has an empty message_ and takes its text from display() instead.
    report.message = kind_ == Kind::WorkersPlanInsufficient ? display() : std::move(message_);
    return report;
}

// Kinds not listed exit with 1, among them User and Project, although they share the Input
// category with Usage, which exits with 2.
int CliError::exit_code() const {
    switch (kind_) {
        case Kind::Usage:
            return 2;
        case Kind::Auth:
            return 4;
        case Kind::Api:
        case Kind::WorkersPlanInsufficient:
        case Kind::Http:
        case Kind::HttpBody:
        case Kind::ResponseParse:
            return 5;
        case Kind::Exit:
            return code_;
        default:
            return 1;
    }
}

}  // namespace lmr
