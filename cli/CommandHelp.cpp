/*
 * Builds the command-line tool's help texts and checks a command's arguments against a static
 * table of commands. all() holds each command's name, synopsis, option words that take no value
 * and option words that take the next argument as their value. find, text, overview and the two
 * option checks all read that table. Synopses are laid out by broken(), which wraps at 79 display
 * columns, keeps a bracketed group whole and prefers to break between "|"-separated forms. The
 * explanations come from the localisation tables under "cli_help_" keys, in the user's language or
 * in a named one.
 */
#include "cli/CommandHelp.h"

#include "cli/DisplayWidth.h"
#include "platform/Localization.h"

#include <algorithm>

namespace tarnwick {

namespace {

// The explanations are the localisation tables' "cli_help_" texts: the
// user's language, or the table of `language` when one is named.
std::string helpText(const std::string& name, const std::string& language)
{
    // For example, "ls" looks up "cli_help_ls". When a language is named and its table lacks the
    // key, the key itself is returned, so a missing text shows up as its key.
    const std::string key = "cli_help_" + name;
    if (language.empty())
        return Localization::text(key);
    const auto& table = Localization::table(language);
    const auto found = table.find(key);
    return found == table.end() ? key : found->second;
}

// A line of this many columns still leaves a standard 80-column terminal's
// cursor on it instead of wrapping onto the next.
constexpr std::size_t lineColumns = 79;

// The words of a synopsis, a bracketed group ("[--sort name|size|time]")
// being one word.
std::vector<std::string> wordsOf(const std::string& synopsis)
{
    // The list starts with one empty word so the first character has a word to join. A space
    // splits only at bracket depth 0, so "ls [-l] [--sort name|size|time]" gives "ls", "[-l]" and
    // "[--sort name|size|time]".
    std::vector<std::string> words(1);
    int depth = 0;
    for (char c : synopsis) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (c == ' ' && depth == 0)
            words.emplace_back();
        else
            words.back() += c;
    }
    return words;
}

// `synopsis` after `lead`, broken as manual pages break a long one: after a
// "|" between two forms where that does, else between words, each form
// continuing under its first argument.
std::string broken(const std::string& lead, const std::string& synopsis)
{
    // Every line after the first is indented to the lead's display width, not its byte length, so
    // the synopsis lines up under where it began.
    const std::size_t start = DisplayWidth::of(lead);
    std::string out = lead;
    std::size_t column = start;
    const auto words = wordsOf(synopsis);
    // Each pass lays out one form: the words from `first` up to and including the next "|" word,
    // or up to the end. For config, the first form is "config show [--all] [--json] |" and `last`
    // becomes 5.
    for (std::size_t first = 0; first < words.size();) {
        auto end = std::find(words.begin() + static_cast<std::ptrdiff_t>(first), words.end(), "|");
        const std::size_t last = end == words.end() ? words.size() : static_cast<std::size_t>(end - words.begin()) + 1;
        // Each word is counted with the one space before it, so this is the width the whole form
        // adds to the current line.
        std::size_t formColumns = 0;
        for (std::size_t i = first; i < last; ++i)
            formColumns += 1 + DisplayWidth::of(words[i]);
        // A form that would pass column 79 starts on a fresh line at the lead's indentation,
        // unless it already stands at the start of one, where breaking would gain nothing.
        if (column > start && column + formColumns > lineColumns) {
            out += "\n" + std::string(start, ' ');
            column = start;
        }
        // The column just after the form's first word and its space, where the first argument
        // begins. With lead "  " (start 2) and "ls" at the start of a line, hang is 2 + 0 + 2 + 1
        // = 5.
        const std::size_t hang = column + (column > start ? 1 : 0) + DisplayWidth::of(words[first]) + 1;
        for (std::size_t i = first; i < last; ++i) {
            const std::size_t width = DisplayWidth::of(words[i]);
            // After the first word, `column` is hang - 1, which is not above hang, so the first
            // word and its first argument always share a line. Only later words wrap, and they
            // wrap under that first argument.
            if (column > start && column + 1 + width > lineColumns && column > hang) {
                out += "\n" + std::string(hang, ' ');
                column = hang;
            } else if (column > start) {
                out += ' ';
                ++column;
            }
            out += words[i];
            column += width;
        }
        first = last;
    }
    return out;
}

}  // namespace

const std::vector<CommandHelp::Command>& CommandHelp::all()
{
    // A function-local static, built once on first use and never changed, so pointers returned by
    // find stay valid for the whole run.
    static const std::vector<Command> commands = {
        {"config", "config show [--all] [--json] | config get FIELD | config set FIELD VALUE", {"--all", "--json"}, {}},
        {"login", "login COMPANY USER [--password-stdin]", {"--password-stdin"}, {}},
        {"logout", "logout", {}, {}},
        {"whoami", "whoami [--json]", {"--json"}, {}},
        {"passwd", "passwd [--stdin]", {"--stdin"}, {}},
        {"ls",
         "ls [-l] [-a] [-R] [-r] [--sort name|size|time] [--bytes] [--json] [PATH...]",
         {"-l", "-a", "-R", "-r", "--bytes", "--json"},
         {"--sort"}},
        {"get", "get [--checksum] [--dry-run] PATH... [DEST]", {"--checksum", "--dry-run"}, {}},
        {"put", "put [--edit-permission on|off] [--checksum] [--dry-run] LOCAL... FOLDER", {"--checksum", "--dry-run"}, {"--edit-permission"}},
        {"mkdir", "mkdir [-p] [--dry-run] PATH...", {"-p", "--dry-run"}, {}},
        {"rm", "rm [--dry-run] PATH...", {"--dry-run"}, {}},
        {"mount",
         "mount MOUNTPOINT [options]",
         {"--daemon", "--read-only", "--allow-other"},
         {"--cache-mode", "--cache-dir", "--cache-max-size", "--cache-max-age", "--dir-cache-time", "--write-back", "--read-ahead",
          "--edit-permission", "--uid", "--gid", "--umask", "--log-file", "--log-level"}},
        {"rename", "rename PATH NEWNAME", {}, {}},
        {"cp", "cp [--edit-permission on|off] [--checksum] [--dry-run] SRC... FOLDER", {"--checksum", "--dry-run"}, {"--edit-permission"}},
        {"mv", "mv [--edit-permission on|off] [--checksum] [--dry-run] SRC... FOLDER", {"--checksum", "--dry-run"}, {"--edit-permission"}},
        {"lock", "lock PATH", {}, {}},
        {"unlock", "unlock PATH", {}, {}},
        {"chmod", "chmod on|off PATH", {}, {}},
        {"search", "search [--author] [--json] FOLDER KEYWORD", {"--author", "--json"}, {}},
        {"publish", "publish PATH [--days N] [--count N]", {}, {"--days", "--count"}},
        {"print", "print PATH [--password NNNN] [--days N]", {}, {"--password", "--days"}},
        {"prints", "prints [--json]", {"--json"}, {}},
        {"print-delete", "print-delete KEY", {}, {}},
        {"device", "device show | device new [--save] | device save ID [--force]", {"--save", "--force"}, {}},
        {"shell", "shell [--stop-on-error] [--password-stdin]", {"--stop-on-error", "--password-stdin"}, {}},
        {"help", "help [COMMAND]", {}, {}},
    };
    return commands;
}

// Exact, case-sensitive match on the command name. An unknown name gives nullptr.
const CommandHelp::Command* CommandHelp::find(const std::string& name)
{
    const auto& commands = all();
    const auto found = std::find_if(commands.begin(), commands.end(), [&name](const Command& c) { return name == c.name; });
    return found == commands.end() ? nullptr : &*found;
}

std::string CommandHelp::overview()
{
    // The usage line, then every synopsis indented by two spaces, then the path words, the options
    // title, the global options and the exit statuses.
    std::string text = usage("[OPTIONS] COMMAND ...");
    for (const auto& command : all())
        text += broken("  ", command.synopsis) + "\n";
    return text + pathWords() + Localization::text("cli_help_options_title") + "\n" + globalOptions() + exitStatuses();
}

std::string CommandHelp::text(const Command& command)
{
    const std::string synopsis = command.synopsis;
    // The path words are added only for commands whose synopsis mentions PATH, FOLDER or SRC.
    const bool takesPaths =
        synopsis.find("PATH") != std::string::npos || synopsis.find("FOLDER") != std::string::npos || synopsis.find("SRC") != std::string::npos;
    return usage(synopsis) + explanation(command) + (takesPaths ? pathWords() : "");
}

std::string CommandHelp::usage(const std::string& synopsis)
{
    // The translated "cli_usage" text is searched for the synopsis, and whatever comes before it
    // becomes the lead, so wrapping also works when a translation puts words first. If the
    // translation drops the synopsis, the line is returned as it is, unwrapped.
    const std::string line = Localization::format("cli_usage", {"tarnwick-cli " + synopsis});
    const auto at = line.rfind(synopsis);
    if (at == std::string::npos)
        return line + "\n";
    return broken(line.substr(0, at), synopsis) + line.substr(at + synopsis.size()) + "\n";
}

std::string CommandHelp::explanation(const Command& command, const std::string& language)
{
    std::string name = command.name;
    // For example, "print-delete" is looked up as "cli_help_print_delete".
    std::replace(name.begin(), name.end(), '-', '_');
    return helpText(name, language);
}

std::string CommandHelp::globalOptions(const std::string& language)
{
    return helpText("global_options", language);
}

std::string CommandHelp::exitStatuses(const std::string& language)
{
    return helpText("exit_statuses", language);
}

std::string CommandHelp::pathWords(const std::string& language)
{
    return helpText("path_words", language);
}

bool CommandHelp::looksLikeOption(const std::string& word)
{
    // "-" alone is standard output; "-5" is a number.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::string CommandHelp::unknownOption(const Command& command, const std::vector<std::string>& args)
{
    // A "--" ends the options; nothing after it is checked.
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& word = args[i];
        // Words that are not options, such as paths, "-" or "-5", and known flags are passed over.
        if (!looksLikeOption(word) || std::find(command.flags.begin(), command.flags.end(), word) != command.flags.end())
            continue;
        if (std::find(command.valued.begin(), command.valued.end(), word) == command.valued.end())
            return word;
        // A valued option's next argument is skipped as its value, even when it starts with "-".
        // For example, "--days -3" reports nothing.
        ++i;
    }
    return std::string();
}

std::string CommandHelp::missingValue(const Command& command, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (std::find(command.valued.begin(), command.valued.end(), args[i]) == command.valued.end())
            continue;
        // A valued option with nothing after it, or followed only by "--", is returned. For
        // example, "publish x --days" gives "--days". An empty result means every valued option
        // has its value.
        if (i + 1 == args.size() || args[i + 1] == "--")
            return args[i];
        ++i;
    }
    return std::string();
}

}  // namespace tarnwick
