// The shells whose completion `lmr` serves, and the registration script
// each one sources. Every script calls the program back with the words typed
// so far; the bash, zsh, fish and elvish scripts through the COMPLETE
// variable, the PowerShell one through LMR_COMPLETE_PAYLOAD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lmr::completions {

// In the order the `completions` command lists them.
enum class Shell { Bash, Elvish, Fish, Powershell, Zsh };

inline constexpr std::string_view kShellNames[] = {"bash", "elvish", "fish", "powershell", "zsh"};

std::string_view shell_name(Shell shell);
std::optional<Shell> parse_shell(std::string_view name);

// The script that registers completion of `name` by calling `completer`.
// The completer path is quoted for the shell, so no character in it can run
// anything.
std::string registration_script(Shell shell, std::string_view name, std::string_view completer);

// The PowerShell script, exactly as PowerShell users have it.
std::string powershell_registration(std::string_view name, std::string_view completer);

// Quoting for each shell's single-quoted strings.
std::string posix_quote(std::string_view text);
std::string fish_quote(std::string_view text);
// Elvish and PowerShell: single quotes, an inner one doubled.
std::string doubled_quote(std::string_view text);
// A word bash reads back as `text`: letters, digits, bytes of non-ASCII
// characters and "-_./:=@%+," as they are, every other character after a
// backslash. `text` holds no control character (a backslash cannot keep a
// line feed).
std::string bash_escape(std::string_view text);

}  // namespace lmr::completions
