/*
 * Splits the PAGER setting into an argument list and sends a text to that program's standard
 * input, or straight to standard output when there is no program to run. No shell takes part in
 * the splitting, so quotes and backslashes in PAGER are ordinary characters.
 */
#include "commands/workers/pager.hpp"

#include "base/utf8.hpp"

namespace lmr::commands::workers {

namespace {

// Tells whether a white space character starts at byte `i`, which must be inside `text`, and sets
// `length` to its size in bytes. For E3 80 80 that is 3. When there is none, `length` stays 1, so
// the caller copies other multi-byte characters one byte at a time and keeps them whole.
bool is_space_at(std::string_view text, std::size_t i, std::size_t& length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    length = 1;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    // The white space of Unicode beyond ASCII, in UTF-8.
    for (std::string_view space : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                   "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
                                   "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                   "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
        if (text.substr(i).starts_with(space)) {
            length = space.size();
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> pager_command(const std::optional<std::string>& pager) {
    // An unset or badly encoded PAGER becomes "less". One that is set but empty is kept as it is
    // and yields no words.
    std::string line = pager && is_valid_utf8(*pager) ? *pager : "less";
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 1;
        if (is_space_at(line, i, length)) {
            // The check drops the empty words that runs of spaces would make. The clear() that
            // follows is needed because a moved-from string has no guaranteed content.
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += line[i];
        }
        i += length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    // Matches the bare name only, so a full path to less is left alone. "less -F" becomes "less -F
    // -R", while "less -FRX" already holds an R and stays unchanged.
    if (!words.empty() && words.front() == "less") {
        bool has_r = false;
        for (std::size_t i = 1; i < words.size(); ++i) has_r = has_r || words[i].find('R') != std::string::npos;
        if (!has_r) words.emplace_back("-R");
    }
    return words;
}

void page_output(CommandContext& context, std::string_view text) {
    std::vector<std::string> command = pager_command(context.env().get("PAGER"));
    // An empty command skips the process, and the text reaches the same final write that serves
    // when the pager cannot be started.
    if (!command.empty()) {
        platform::ProcessSpec spec;
        spec.argv = std::move(command);
        spec.in = platform::Stdio::Pipe;
        spec.out = platform::Stdio::Inherit;
        spec.err = platform::Stdio::Inherit;
        spec.stdin_data = std::string(text);
        // A pager that quits early only closes its input; that is no failure.
        if (context.run_process(spec)) return;
    }
    (void)context.console.out.write(text);
}

}  // namespace lmr::commands::workers
