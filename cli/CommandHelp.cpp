#include "cli/CommandHelp.h"

#include <algorithm>

namespace tarnwick {

namespace {

const char* const globalOptions =
    "  -y, --yes           answer yes to every question (replace, delete)\n"
    "  -n, --no            answer no to every question; the item is kept\n"
    "  --transfers N       parallel transfers (at least 1)\n"
    "  --retries N         tries after a failed transfer\n"
    "  --opt=VALUE         the same as --opt VALUE\n"
    "  --                  ends the options: later words are paths even when they begin with \"-\"\n"
    "  --version           prints the version\n"
    "  -h, --help          this help; COMMAND --help or help COMMAND explains one command\n";

const char* const exitStatuses =
    "exit status:\n"
    "  0    success\n"
    "  2    failure without a result code of its own (bad path, refused value, network error)\n"
    "  3    the network cannot be reached\n"
    "  4    stopped (Ctrl-C)\n"
    "  5    the target is locked or already exists, or a local file was kept\n"
    "  9    not found\n"
    "  16   not authorised\n"
    "  30   this device is not registered for the account\n"
    "  other values up to 63: the operation's result code\n"
    "  64   usage error: unknown command or option, missing or extra words\n"
    "  74   standard output could not be written\n"
    "  130  quit by a second Ctrl-C\n";

const char* const pathWords =
    "PATH: \"My Folder/...\", \"Shared Folder/...\" (or マイフォルダ, 共有フォルダ), or a server key.\n";

}  // namespace

const std::vector<CommandHelp::Command>& CommandHelp::all()
{
    static const std::vector<Command> commands = {
        {"config", "config show | config set FIELD VALUE",
         "Shows or changes the configuration the desktop client shares.\n"
         "  show                lists every field and its value (passwords as \"(set)\")\n"
         "  set FIELD VALUE     stores VALUE in FIELD (serverIP, serverPort, loginServerIP,\n"
         "                      loginServerPort, useHttps, caCertificatePath, ...)\n",
         {}, {}},
        {"login", "login COMPANY USER [--password-stdin]",
         "Signs in as USER of COMPANY and stores both; asks for the password.\n"
         "  --password-stdin    reads the password as the first line of standard input\n",
         {"--password-stdin"}, {}},
        {"logout", "logout", "Signs out and forgets the stored password and the session's keys.\n", {}, {}},
        {"whoami", "whoami", "Prints the signed-in user, the company and the storage used.\n", {}, {}},
        {"passwd", "passwd [--stdin]",
         "Changes the password; asks for the current one and the new one twice.\n"
         "  --stdin             reads two lines from standard input: the current and the new password\n",
         {"--stdin"}, {}},
        {"ls", "ls [-l] [-a] [--json] PATH",
         "Lists the folder PATH (or names the file PATH).\n"
         "  -l                  long form: kind, size, date, owner, lock and permission\n"
         "  -a                  also hidden entries (names beginning with \".\") other clients made\n"
         "  --json              one JSON array, names exactly as they are\n",
         {"-l", "-a", "--json"}, {}},
        {"get", "get PATH... DEST",
         "Downloads files and folders. DEST is a local folder (each item goes inside it),\n"
         "a file name for a single file, or \"-\" to write one file to standard output.\n"
         "An existing local file is replaced only after the question (--yes replaces, --no keeps it).\n",
         {}, {}},
        {"put", "put [--edit-permission on|off] LOCAL... FOLDER",
         "Uploads local files and folders into the remote FOLDER.\n"
         "  --edit-permission on|off   whether others may edit the upload in a shared folder\n"
         "                             (asked when not given)\n",
         {}, {"--edit-permission"}},
        {"mkdir", "mkdir PATH", "Makes the folder PATH.\n", {}, {}},
        {"mount", "mount MOUNTPOINT [options]",
         "Shows My Folder and Shared Folder as folders at MOUNTPOINT, for every program, until\n"
         "fusermount3 -u MOUNTPOINT, Ctrl-C or SIGTERM; files written there go up after their last close.\n"
         "SIGHUP forgets the folder listings kept.\n"
         "  --daemon                   returns once the mount answers and goes on in the background\n"
         "  --cache-dir DIR            where written files wait for their upload (default: the\n"
         "                             application folder's mount-cache); one mount at a time\n"
         "  --dir-cache-time DURATION  how long a listing is kept (default 30s)\n"
         "  --write-back DURATION      upload this long after the last close (default 2s)\n"
         "  --read-only                nothing can be changed through the mount\n"
         "  --edit-permission on|off   whether others may edit uploads in shared folders (default off)\n"
         "  --allow-other              other users may use the mount too\n"
         "  --uid N, --gid N           the owner shown (default: the user running the mount)\n"
         "  --umask MASK               taken from the modes shown (default 022)\n"
         "  --log-file FILE            one line per failed operation there instead of standard error\n",
         {"--daemon", "--read-only", "--allow-other"},
         {"--cache-dir", "--dir-cache-time", "--write-back", "--edit-permission", "--uid", "--gid", "--umask", "--log-file"}},
        {"rm", "rm PATH", "Deletes PATH (a file or a folder with its contents), after the question.\n", {}, {}},
        {"rename", "rename PATH NEWNAME", "Renames PATH to NEWNAME, exactly as typed.\n", {}, {}},
        {"cp", "cp SRC... FOLDER", "Copies SRC into the remote FOLDER.\n", {}, {}},
        {"mv", "mv SRC... FOLDER", "Moves SRC into the remote FOLDER.\n", {}, {}},
        {"lock", "lock PATH", "Locks the file PATH so that others cannot change it.\n", {}, {}},
        {"unlock", "unlock PATH", "Unlocks the file PATH.\n", {}, {}},
        {"chmod", "chmod on|off PATH",
         "Sets whether others may edit PATH in a shared folder.\n"
         "  on                  others may edit it\n"
         "  off                 it is read-only for others\n",
         {}, {}},
        {"search", "search [--author] [--json] FOLDER KEYWORD",
         "Finds the entries below FOLDER whose name contains KEYWORD.\n"
         "  --author            matches KEYWORD against who made the entries instead of their names\n"
         "  --json              one JSON array\n",
         {"--author", "--json"}, {}},
        {"publish", "publish PATH [--days N] [--count N]",
         "Makes a download link for the file PATH and prints its address, password and end.\n"
         "  --days N            days the link stays valid (the company's default when not given)\n"
         "  --count N           downloads the link allows (the company's default when not given)\n",
         {}, {"--days", "--count"}},
        {"print", "print PATH [--password NNNN] [--days N]",
         "Registers the file PATH for printing and prints its print number.\n"
         "  --password NNNN     four digits asked for at the printer\n"
         "  --days N            days the registration is kept (1 when not given)\n",
         {}, {"--password", "--days"}},
        {"prints", "prints [--json]",
         "Lists the print registrations.\n"
         "  --json              one JSON array\n",
         {"--json"}, {}},
        {"print-delete", "print-delete KEY", "Deletes the print registration KEY (its key as \"prints\" shows it).\n", {}, {}},
        {"device", "device show | device new | device save ID",
         "Shows or sets this device's identifier.\n"
         "  show                prints the identifier in use\n"
         "  new                 prints a new identifier; it is not saved\n"
         "  save ID             stores ID as this device's identifier\n",
         {}, {}},
        {"shell", "shell [--stop-on-error]",
         "Runs the commands of standard input, one a line, in one session; \"exit\" ends it.\n"
         "It ends with the first failed command's status (0 when all succeeded).\n"
         "  --stop-on-error     stops at the first command that fails\n",
         {"--stop-on-error"}, {}},
        {"help", "help [COMMAND]", "Prints the overview, or the help of COMMAND.\n", {}, {}},
    };
    return commands;
}

const CommandHelp::Command* CommandHelp::find(const std::string& name)
{
    const auto& commands = all();
    const auto found = std::find_if(commands.begin(), commands.end(), [&name](const Command& c) { return name == c.name; });
    return found == commands.end() ? nullptr : &*found;
}

std::string CommandHelp::overview()
{
    std::string text = "usage: tarnwick-cli [OPTIONS] COMMAND ...\n";
    for (const auto& command : all())
        text += std::string("  ") + command.synopsis + "\n";
    return text + pathWords + "options:\n" + globalOptions + exitStatuses;
}

std::string CommandHelp::text(const Command& command)
{
    return std::string("usage: tarnwick-cli ") + command.synopsis + "\n" + command.text + pathWords;
}

bool CommandHelp::looksLikeOption(const std::string& word)
{
    // "-" alone is standard output; "-5" is a number.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::string CommandHelp::unknownOption(const Command& command, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& word = args[i];
        if (!looksLikeOption(word) || std::find(command.flags.begin(), command.flags.end(), word) != command.flags.end())
            continue;
        if (std::find(command.valued.begin(), command.valued.end(), word) == command.valued.end())
            return word;
        ++i;
    }
    return std::string();
}

}  // namespace tarnwick
