/*
 * Turns a command name and the path of its completion program into the text of a shell script, by
 * filling the placeholders of one template per shell. `registration_script` picks the template and
 * the quoting that fits the shell, and `fill` puts the values in. The quoting functions work on a
 * copy of their input through `replace_all`, except `bash_escape`, which builds its result byte by
 * byte. No state is kept between calls, and the program is run only later, by the script, when the
 * user asks for completions.
 */
#include "completions/shells.hpp"

namespace lmr::completions {

namespace {

// Replaces every occurrence of `from` in place. `from` must not be empty: an empty one is found at
// every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement may itself contain `from`.
    // With "'" replaced by "''", "a'b" matches at 1 and the next search starts at 3, on the b.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
}

// A shell function name made from the command name.
std::string function_name(std::string_view name) {
    std::string out = "_";
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Works on bytes, so "my-tool" gives "_my_tool_complete" and a two-byte UTF-8 character
        // gives two underscores. The leading underscore keeps a name that starts with a digit
        // usable.
        out += plain ? c : '_';
    }
    return out + "_complete";
}

// Inserts the values exactly as given; quoting them for the shell is the caller's part. A
// placeholder the template lacks is skipped, so callers pass "" for it.
std::string fill(std::string_view script, std::string_view function, std::string_view name, std::string_view completer) {
    std::string out(script);
    replace_all(out, "@FUNCTION@", function);
    replace_all(out, "@NAME@", name);
    // The completer comes last because each pass also scans what earlier passes inserted: a path
    // that happens to contain "@NAME@" stays as it is.
    replace_all(out, "@COMPLETER@", completer);
    return out;
}

// Bash splits words at the characters of COMP_WORDBREAKS ("--env=dev" is
// three words); the words are joined again by their places in COMP_LINE, and
// each candidate loses the part of the word that bash does not replace.
constexpr std::string_view kBash = R"(@FUNCTION@() {
    local words=() i w rest gap p=0 keep=0
    for (( i = 0; i <= COMP_CWORD; i++ )); do
        w=${COMP_WORDS[i]}
        rest=${COMP_LINE:p}
        gap=${rest%%[![:space:]]*}
        p=$(( p + ${#gap} ))
        if (( i == 0 || ${#gap} > 0 )); then
            words+=("")
        fi
        if (( i == COMP_CWORD )); then
            w=${w:0:$(( COMP_POINT > p ? COMP_POINT - p : 0 ))}
            keep=${#words[${#words[@]}-1]}
        fi
        words[${#words[@]}-1]+=$w
        p=$(( p + ${#COMP_WORDS[i]} ))
    done
    mapfile -t COMPREPLY < <(COMPLETE=bash @COMPLETER@ -- "${words[@]}" 2>/dev/null)
    if (( keep > 0 )); then
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]:keep}
        done
    fi
    if (( ${#COMPREPLY[@]} == 1 )) && [[ ${COMPREPLY[0]} == */ || ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
}
complete -o nosort -F @FUNCTION@ @NAME@ 2>/dev/null || complete -F @FUNCTION@ @NAME@
)";

// Works both ways zsh can load it: autoloaded through the #compdef line, where the first call must
// already complete, or sourced, where it only registers the function. Each answer line is a value,
// optionally followed by a tab and help. `_describe` splits at the first unescaped colon, so "a:b"
// with help "x" becomes "a\:b:x". Values ending in "/" or "=" are kept in a second list because
// `-S ''`, which stops the space after them, applies to a whole `_describe` call.
constexpr std::string_view kZsh = R"(#compdef @NAME@
@FUNCTION@() {
    local -a lines spaced unspaced
    local line value help
    lines=("${(@f)$(COMPLETE=zsh @COMPLETER@ -- "${(@)words[1,CURRENT-1]}" "$PREFIX" 2>/dev/null)}")
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        value=${line%%$'\t'*}
        help=
        [[ $line == *$'\t'* ]] && help=${line#*$'\t'}
        if [[ -n $help ]]; then
            line="${value//:/\\:}:$help"
        else
            line=${value//:/\\:}
        fi
        if [[ $value == */ || $value == *= ]]; then
            unspaced+=("$line")
        else
            spaced+=("$line")
        fi
    done
    (( ${#spaced} )) && _describe -V @NAME@ spaced
    (( ${#unspaced} )) && _describe -V @NAME@ unspaced -S ''
    return 0
}
if [[ "${zsh_eval_context[-1]}" == loadautofunc ]]; then
    @FUNCTION@ "$@"
else
    compdef @FUNCTION@ @NAME@
fi
)";

// Erasing first keeps completions from an earlier registration of the same command from being
// offered beside these. `@ARGUMENTS@` is unknown to `fill`; `registration_script` replaces it
// afterwards.
constexpr std::string_view kFish = R"(complete --command @NAME@ --erase
complete --command @NAME@ --no-files --keep-order --arguments @ARGUMENTS@
)";

// `tmp` limits the COMPLETE variable to this one call, so commands run later do not see it. A line
// "x", a tab, "help" inserts "x" and is displayed as "x (help)"; a line without a tab is displayed
// as its bare value.
constexpr std::string_view kElvish = R"(use str
set edit:completion:arg-completer[@NAME@] = {|@words|
    tmp E:COMPLETE = elvish
    @COMPLETER@ -- $@words 2>/dev/null | from-lines | each {|line|
        var parts = [(str:split "\t" $line)]
        var value = $parts[0]
        if (== (count $parts) 1) {
            edit:complex-candidate $value
        } else {
            edit:complex-candidate $value &display=$value' ('$parts[1]')'
        }
    }
}
)";

// The command is cut at the cursor and parsed again, so words behind the cursor are not sent and
// quoted words arrive as their values. The last argument is then replaced by the word being
// completed, or "" is appended when the cursor stands after a space. The arguments travel as
// Base64 of JSON in an environment variable, which keeps quotes and spaces out of the command
// line; `finally` restores its previous value even when the call throws. Candidates with special
// characters are inserted in single quotes, while the list shows them plain.
constexpr std::string_view kPowershell = R"PS(
Register-ArgumentCompleter -Native -CommandName @NAME@ -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $commandStart = $commandAst.Extent.StartOffset
    $cursorInCommand = [Math]::Max(
        0,
        [Math]::Min($cursorPosition - $commandStart, $commandAst.Extent.Text.Length)
    )
    $commandText = $commandAst.Extent.Text.Substring(0, $cursorInCommand)
    $tokens = $null
    $parseErrors = $null
    $parsedAst = [System.Management.Automation.Language.Parser]::ParseInput(
        $commandText,
        [ref]$tokens,
        [ref]$parseErrors
    )
    $parsedCommand = $parsedAst.Find({
        param($node)
        $node -is [System.Management.Automation.Language.CommandAst]
    }, $true)
    if ($null -eq $parsedCommand) {
        return
    }

    $completionArgs = [System.Collections.Generic.List[string]]::new()
    foreach ($element in $parsedCommand.CommandElements) {
        if (
            $element -is [System.Management.Automation.Language.StringConstantExpressionAst] -or
            $element -is [System.Management.Automation.Language.ExpandableStringExpressionAst]
        ) {
            [void]$completionArgs.Add([string]$element.Value)
        }
        else {
            [void]$completionArgs.Add([string]$element.Extent.Text)
        }
    }

    if ($wordToComplete -eq "") {
        [void]$completionArgs.Add("")
    }
    elseif ($completionArgs.Count -eq 0) {
        [void]$completionArgs.Add($wordToComplete)
    }
    else {
        $completionArgs[$completionArgs.Count - 1] = $wordToComplete
    }

    $payloadJson = [ordered]@{
        version = 1
        args = $completionArgs.ToArray()
    } | ConvertTo-Json -Compress
    $payload = [Convert]::ToBase64String(
        [System.Text.Encoding]::UTF8.GetBytes($payloadJson)
    )
    $previousPayload = [Environment]::GetEnvironmentVariable(
        "LMR_COMPLETE_PAYLOAD",
        "Process"
    )

    try {
        $env:LMR_COMPLETE_PAYLOAD = $payload
        $results = & @COMPLETER@ 2>$null
    }
    finally {
        if ($null -eq $previousPayload) {
            Remove-Item Env:\LMR_COMPLETE_PAYLOAD -ErrorAction SilentlyContinue
        }
        else {
            $env:LMR_COMPLETE_PAYLOAD = $previousPayload
        }
    }

    $results | ForEach-Object {
        $split = $_ -split "`t", 2
        $candidate = $split[0]
        $help = if ($split.Length -eq 2) { $split[1] } else { $candidate }
        $completionText = if ($candidate -match '[\s''"`$;&|<>(){}]') {
            "'" + $candidate.Replace("'", "''") + "'"
        }
        else {
            $candidate
        }

        [System.Management.Automation.CompletionResult]::new(
            $completionText,
            $candidate,
            "ParameterValue",
            $help
        )
    }
}
)PS";

}  // namespace

// Indexes by the enumerator's value, so `Shell` and `kShellNames` must keep the same order:
// `Shell::Fish` is 2, and entry 2 is "fish".
std::string_view shell_name(Shell shell) { return kShellNames[static_cast<int>(shell)]; }

std::optional<Shell> parse_shell(std::string_view name) {
    // The bound is the number of entries in `kShellNames` and has to grow with it. The comparison
    // is exact, so "Bash" gives no shell.
    for (int i = 0; i < 5; ++i) {
        if (kShellNames[i] == name) return static_cast<Shell>(i);
    }
    return std::nullopt;
}

std::string posix_quote(std::string_view text) {
    std::string out(text);
    // Nothing can be escaped inside POSIX single quotes, so the string is closed, an escaped quote
    // is written and the string is opened again: it's becomes 'it'\''s'. Empty text gives '',
    // which is still one argument.
    replace_all(out, "'", "'\\''");
    return "'" + out + "'";
}

std::string fish_quote(std::string_view text) {
    std::string out(text);
    // Backslashes must be doubled before quotes are escaped. In the other order the backslash
    // added before a quote would be doubled too, and the quote would then end the string.
    replace_all(out, "\\", "\\\\");
    replace_all(out, "'", "\\'");
    return "'" + out + "'";
}

std::string doubled_quote(std::string_view text) {
    std::string out(text);
    replace_all(out, "'", "''");
    return "'" + out + "'";
}

std::string bash_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // `char` may be signed, and then bytes from 0x80 up are negative and would fail the
        // comparison below. The cast lets the bytes of a UTF-8 character pass unescaped.
        auto u = static_cast<unsigned char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80 ||
                     std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

std::string powershell_registration(std::string_view name, std::string_view completer) {
    // The template has no function placeholder, hence the empty argument.
    return fill(kPowershell, "", doubled_quote(name), doubled_quote(completer));
}

// Only the fish and PowerShell branches quote `name`; the bash, zsh and elvish templates take it
// bare, so it must be a plain word there.
std::string registration_script(Shell shell, std::string_view name, std::string_view completer) {
    const std::string function = function_name(name);
    switch (shell) {
        case Shell::Bash:
            return fill(kBash, function, name, posix_quote(completer));
        case Shell::Zsh:
            return fill(kZsh, function, name, posix_quote(completer));
        case Shell::Fish: {
            // The argument list is itself fish code, quoted once more.
            std::string call = "(COMPLETE=fish " + fish_quote(completer) +
                               " -- (commandline --current-process --tokenize --cut-at-cursor) (commandline --current-token))";
            // The completer is already part of `call`, and the fish template has no placeholder
            // for it.
            std::string out = fill(kFish, function, fish_quote(name), "");
            // Fish removes one layer of quotes when it registers the command and the other when it
            // evaluates the arguments, so both are needed: /a/it's is '/a/it\'s' inside `call`,
            // and each of those quotes and backslashes is escaped again here. Doing this after
            // `fill` keeps the text of `call` out of its passes.
            replace_all(out, "@ARGUMENTS@", fish_quote(call));
            return out;
        }
        case Shell::Elvish:
            return fill(kElvish, function, name, doubled_quote(completer));
        case Shell::Powershell:
            return powershell_registration(name, completer);
    }
    // Reached only by a value that is none of the enumerators; the script is then empty.
    return {};
}

}  // namespace lmr::completions
