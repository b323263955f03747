#include "cli/CommandHelp.h"

#include <algorithm>

namespace tarnwick {

namespace {

const char* const globalOptionsText =
    "  -y, --yes           answer yes to every question (replace, delete)\n"
    "  -n, --no            answer no to every question; the item is kept, and that is no failure\n"
    "  -v, --verbose       also show the questions --yes or --no answered\n"
    "  --transfers N       parallel transfers (at least 1)\n"
    "  --retries N         tries after a failed transfer\n"
    "  --progress          draws the progress line even when standard error is no terminal\n"
    "  --no-progress       draws no progress line, even on a terminal\n"
    "  --opt=VALUE         the same as --opt VALUE\n"
    "  --                  ends the options: later words are paths even when they begin with \"-\"\n"
    "  --version           prints the version\n"
    "  -h, --help          this help; COMMAND --help or help COMMAND explains one command\n";

const char* const exitStatusesText =
    "exit status:\n"
    "  0    success\n"
    "  2    failure without a result code of its own (bad path, refused value, network error)\n"
    "  3    the network cannot be reached\n"
    "  4    stopped (Ctrl-C)\n"
    "  5    the target is locked or already exists, or a question had no answer\n"
    "  9    not found\n"
    "  16   not authorised\n"
    "  30   this device is not registered for the account\n"
    "  other values up to 63: the operation's result code\n"
    "  64   usage error: unknown command or option, missing or extra words\n"
    "  74   standard output could not be written\n"
    "  130  quit by a second Ctrl-C\n";

const char* const pathWordsText =
    "PATH: \"My Folder/...\", \"Shared Folder/...\" (or マイフォルダ, 共有フォルダ, in any case), or a server key;\n"
    "\".\" and \"..\" work as in a shell, and \"*\" and \"?\" in a name match as in a shell (a name that\n"
    "really holds them is taken exactly first).\n";

}  // namespace

const std::vector<CommandHelp::Command>& CommandHelp::all()
{
    static const std::vector<Command> commands = {
        {"config",
         "config show [--all] [--json] | config get FIELD | config set FIELD VALUE",
         "Shows or changes the configuration the desktop client shares.\n"
         "  show                lists the fields a user sets and their values (passwords as \"(set)\")\n"
         "  show --all          also the fields the client keeps for itself (keys of the sign-in)\n"
         "  show --json         the same as one JSON object\n"
         "  get FIELD           prints the value of FIELD\n"
         "  set FIELD VALUE     stores VALUE in FIELD (serverIP, serverPort, loginServerIP,\n"
         "                      loginServerPort, useHttps, caCertificatePath, ...)\n"
         "FIELD may be typed in any case. Ports take 1 to 65535, switches 0/1, yes/no or\n"
         "true/false, and caCertificatePath an existing file.\n",
         {"--all", "--json"},
         {}},
        {"login",
         "login COMPANY USER [--password-stdin]",
         "Signs in as USER of COMPANY and stores both; asks for the password.\n"
         "  --password-stdin    reads the password as the first line of standard input\n",
         {"--password-stdin"},
         {}},
        {"logout", "logout", "Signs out and forgets the stored password and the session's keys.\n", {}, {}},
        {"whoami",
         "whoami [--json]",
         "Prints the signed-in user, the company and the storage used.\n"
         "  --json              one JSON object: User, Company, FullName, UsedBytes, QuotaBytes\n",
         {"--json"},
         {}},
        {"passwd",
         "passwd [--stdin]",
         "Changes the password; asks for the current one and the new one twice.\n"
         "  --stdin             reads two lines from standard input: the current and the new password\n",
         {"--stdin"},
         {}},
        {"ls",
         "ls [-l] [-a] [-R] [-r] [--sort name|size|time] [--bytes] [--json] [PATH...]",
         "Lists the folder PATH (or names the file PATH, or the entries a pattern matches);\n"
         "without PATH, the two roots.\n"
         "  -l                  long form under a header line: kind, size, date, owner, lock, permission\n"
         "  -a                  also hidden entries (names beginning with \".\") other clients made\n"
         "  -R                  the folders below as well, each entry by its path below PATH\n"
         "  --sort name|size|time  by name, largest first or newest first\n"
         "  -r                  the other way round\n"
         "  --bytes             sizes in bytes\n"
         "  --json              one JSON array, an entry a line, names exactly as they are\n",
         {"-l", "-a", "-R", "-r", "--bytes", "--json"},
         {"--sort"}},
        {"get",
         "get [--checksum] [--dry-run] PATH... [DEST]",
         "Downloads files and folders. DEST is a local folder (each item goes inside it),\n"
         "a file name for a single file, or \"-\" to write one file to standard output;\n"
         "with one PATH and no DEST, into the current folder.\n"
         "Run again, it finishes an interrupted download: folders already there are merged\n"
         "into (a folder named as the one fetched, or made by an earlier run, is taken as\n"
         "its copy), files of the same size and modification time are not fetched again,\n"
         "and any other local file is replaced only after the question (--yes replaces,\n"
         "--no keeps it and says so).\n"
         "Files get the modification time the service lists.\n"
         "  --checksum          tells files the same by their bytes (MD5), reading the\n"
         "                      service's copy, not by size and time\n"
         "  --dry-run           prints what it would do, one line each, and changes nothing\n",
         {"--checksum", "--dry-run"},
         {}},
        {"put",
         "put [--edit-permission on|off] [--checksum] [--dry-run] LOCAL... FOLDER",
         "Uploads local files and folders into the remote FOLDER, with their modification times.\n"
         "Run again, it finishes an interrupted upload: folders already there are merged into,\n"
         "files of the same size and modification time are not sent again, and any other file\n"
         "of the same name is replaced only after the question (--yes replaces, --no keeps it).\n"
         "  --edit-permission on|off   whether others may edit new files in a shared folder;\n"
         "                             asked on a terminal when not given, else off\n"
         "  --checksum          tells files the same by their bytes (MD5), reading the\n"
         "                      service's copy, not by size and time\n"
         "  --dry-run           prints what it would do, one line each, and changes nothing\n",
         {"--checksum", "--dry-run"},
         {"--edit-permission"}},
        {"mkdir",
         "mkdir [-p] [--dry-run] PATH...",
         "Makes the folders PATH.\n"
         "  -p                  makes missing folders on the way; a folder that is there is no error\n"
         "  --dry-run           prints what it would do and changes nothing\n",
         {"-p", "--dry-run"},
         {}},
        {"rm",
         "rm [--dry-run] PATH...",
         "Deletes each PATH (a file or a folder with its contents), after the question\n"
         "(y/yes/d/delete deletes; --no keeps it and says so); nothing is deleted unless\n"
         "every PATH is found.\n"
         "  --dry-run           prints what it would do and changes nothing\n",
         {"--dry-run"},
         {}},
        {"mount",
         "mount MOUNTPOINT [options]",
         "Shows My Folder and Shared Folder as folders at MOUNTPOINT, for every program, until\n"
         "fusermount3 -u MOUNTPOINT, Ctrl-C or SIGTERM; files written there go up after their last close.\n"
         "SIGHUP forgets the folder listings kept.\n"
         "  --daemon                   returns once the mount answers and goes on in the background\n"
         "  --cache-mode off|writes|full  what the cache keeps (default writes): off reads and\n"
         "                             writes straight through (a file is written in order from\n"
         "                             its start and goes up at its close); writes keeps files\n"
         "                             written until their upload; full keeps what was read too\n"
         "  --cache-dir DIR            where written files wait for their upload (default: the\n"
         "                             application folder's mount-cache); one mount at a time\n"
         "  --cache-max-size SIZE      most bytes kept of what was read, as 512M or 10G (default\n"
         "                             10G); files open or not uploaded yet are never taken out\n"
         "  --cache-max-age DURATION   how long what was read is kept (default 1h)\n"
         "  --dir-cache-time DURATION  how long a listing is kept (default 30s)\n"
         "  --write-back DURATION      upload this long after the last close (default 2s)\n"
         "  --read-ahead SIZE          how far ahead of a program reading in order the file is\n"
         "                             fetched, as 512K, 8M or 1G (default 8M; 0: no read-ahead)\n"
         "  --read-only                nothing can be changed through the mount\n"
         "  --edit-permission on|off   whether others may edit uploads in shared folders (default off)\n"
         "  --allow-other              other users may use the mount too\n"
         "  --uid N, --gid N           the owner shown (default: the user running the mount)\n"
         "  --umask MASK               taken from the modes shown (default 022)\n"
         "  --log-file FILE            one line per failed operation there instead of standard error\n"
         "  --log-level LEVEL          error, warning, info (each upload; the default) or debug\n"
         "                             (each fetch from the service)\n",
         {"--daemon", "--read-only", "--allow-other"},
         {"--cache-mode", "--cache-dir", "--cache-max-size", "--cache-max-age", "--dir-cache-time", "--write-back", "--read-ahead",
          "--edit-permission", "--uid", "--gid", "--umask", "--log-file", "--log-level"}},
        {"rename", "rename PATH NEWNAME", "Renames PATH to NEWNAME, exactly as typed.\n", {}, {}},
        {"cp",
         "cp [--edit-permission on|off] [--dry-run] SRC... FOLDER",
         "Copies SRC into the remote FOLDER; a file of the same name there is replaced only\n"
         "after the question, which names it (--yes replaces, --no keeps it and says so).\n"
         "  --edit-permission on|off   whether others may edit the copies in a shared folder;\n"
         "                             asked on a terminal when not given, else off\n"
         "  --checksum          tells files the same by their bytes (MD5), reading the\n"
         "                      service's copy, not by size and time\n"
         "  --dry-run           prints what it would do, one line each, and changes nothing\n",
         {"--checksum", "--dry-run"},
         {"--edit-permission"}},
        {"mv",
         "mv [--edit-permission on|off] [--dry-run] SRC... FOLDER",
         "Moves SRC into the remote FOLDER; a file of the same name there is replaced only\n"
         "after the question, which names it (--yes replaces, --no keeps it and says so).\n"
         "  --edit-permission on|off   whether others may edit what is moved into a shared folder;\n"
         "                             asked on a terminal when not given, else off\n"
         "  --checksum          tells files the same by their bytes (MD5), reading the\n"
         "                      service's copy, not by size and time\n"
         "  --dry-run           prints what it would do, one line each, and changes nothing\n",
         {"--checksum", "--dry-run"},
         {"--edit-permission"}},
        {"lock", "lock PATH", "Locks the file PATH so that others cannot change it.\n", {}, {}},
        {"unlock", "unlock PATH", "Unlocks the file PATH.\n", {}, {}},
        {"chmod",
         "chmod on|off PATH",
         "Sets whether others may edit PATH in a shared folder.\n"
         "  on                  others may edit it\n"
         "  off                 it is read-only for others\n",
         {},
         {}},
        {"search",
         "search [--author] [--json] FOLDER KEYWORD",
         "Finds the entries below FOLDER whose name contains KEYWORD.\n"
         "  --author            matches KEYWORD against who made the entries instead of their names\n"
         "  --json              one JSON array, fields as ls --json gives them\n",
         {"--author", "--json"},
         {}},
        {"publish",
         "publish PATH [--days N] [--count N]",
         "Makes a download link for the file PATH and prints its address, password and end.\n"
         "  --days N            days the link stays valid (the company's default when not given)\n"
         "  --count N           downloads the link allows (the company's default when not given)\n",
         {},
         {"--days", "--count"}},
        {"print",
         "print PATH [--password NNNN] [--days N]",
         "Registers the file PATH for printing and prints its print number.\n"
         "  --password NNNN     four digits asked for at the printer\n"
         "  --days N            days the registration is kept (1 when not given)\n",
         {},
         {"--password", "--days"}},
        {"prints",
         "prints [--json]",
         "Lists the print registrations.\n"
         "  --json              one JSON array: Key, FileName, Printable, PrintID, ResultCode,\n"
         "                      UploadDate, EndDate\n",
         {"--json"},
         {}},
        {"print-delete", "print-delete KEY", "Deletes the print registration KEY (its key as \"prints\" shows it).\n", {}, {}},
        {"device",
         "device show | device new [--save] | device save ID [--force]",
         "Shows or sets this device's identifier.\n"
         "  show                prints the identifier in use\n"
         "  new                 prints a new identifier; it is not saved\n"
         "  new --save          prints a new identifier and saves it\n"
         "  save ID             stores ID as this device's identifier, if it has the form the\n"
         "                      client makes (four letters or digits, 32 hexadecimal digits)\n"
         "  save ID --force     stores ID whatever its form\n",
         {"--save", "--force"},
         {}},
        {"shell",
         "shell [--stop-on-error] [--password-stdin]",
         "Runs the commands of standard input, one a line, in one session; \"exit\" ends it.\n"
         "It ends with the first failed command's status (0 when all succeeded).\n"
         "On a terminal, lines can be edited, earlier ones come back with the arrow keys,\n"
         "and Tab completes commands and remote names.\n"
         "  cd [FOLDER]         makes FOLDER the current folder (My Folder when not given);\n"
         "                      a path without \"My Folder/\" or \"Shared Folder/\" is taken from it,\n"
         "                      \"..\" is the folder above\n"
         "  pwd                 prints the current folder (\"ls\" alone lists it)\n"
         "  --stop-on-error     stops at the first command that fails\n"
         "  --password-stdin    reads the password as the first line of standard input; a\n"
         "                      company that does not let clients keep it needs this when\n"
         "                      standard input is no terminal\n"
         "-y and -n given before \"shell\" answer the questions of every command in it.\n",
         {"--stop-on-error", "--password-stdin"},
         {}},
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
    return text + pathWordsText + "options:\n" + globalOptionsText + exitStatusesText;
}

std::string CommandHelp::text(const Command& command)
{
    const std::string synopsis = command.synopsis;
    const bool takesPaths =
        synopsis.find("PATH") != std::string::npos || synopsis.find("FOLDER") != std::string::npos || synopsis.find("SRC") != std::string::npos;
    return "usage: tarnwick-cli " + synopsis + "\n" + command.text + (takesPaths ? pathWordsText : "");
}

const char* CommandHelp::globalOptions()
{
    return globalOptionsText;
}

const char* CommandHelp::exitStatuses()
{
    return exitStatusesText;
}

const char* CommandHelp::pathWords()
{
    return pathWordsText;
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

std::string CommandHelp::missingValue(const Command& command, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (std::find(command.valued.begin(), command.valued.end(), args[i]) == command.valued.end())
            continue;
        if (i + 1 == args.size() || args[i + 1] == "--")
            return args[i];
        ++i;
    }
    return std::string();
}

}  // namespace tarnwick
