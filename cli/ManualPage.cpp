/*
 * Builds roff man pages for the command-line client, the server and the desktop client: header
 * writes the title and name sections, fromHelp turns indented help text into paragraphs and tagged
 * items, and escape guards each piece of text. The shared files and environment sections go into
 * the client and desktop pages. Help is taken from CommandHelp in English, so the page does not
 * depend on the reader's language.
 */
#include "cli/ManualPage.h"

#include "cli/CommandHelp.h"

#include <sstream>
#include <vector>

namespace tarnwick {
namespace {

std::string header(const std::string& name, const std::string& version, const std::string& summary)
{
    std::string upper;
    // Only ASCII lowercase letters are raised, so "tarnwick-cli" becomes "TARNWICK-CLI" and other
    // bytes pass unchanged.
    for (char c : name)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // The empty third field leaves the page date blank; the section is 1, user commands.
    return ".TH " + upper + " 1 \"\" \"Tarnwick " + version + "\" \"User Commands\"\n.SH NAME\n" + ManualPage::escape(name) + " \\- " +
           ManualPage::escape(summary) + "\n";
}

// The lines of a help block after its first line when that only names the
// block ("exit status:", "usage:").
std::string withoutTitle(const std::string& block)
{
    const auto end = block.find('\n');
    // The first line is dropped only when it ends in a colon and is not indented, as with an "exit
    // status:" heading line; end > 0 keeps block[end - 1] inside the text when the first line is
    // empty.
    if (end != std::string::npos && end > 0 && block[end - 1] == ':' && block[0] != ' ')
        return block.substr(end + 1);
    return block;
}

// The .RS and .RE pair indents the field list under the configuration file's item.
const char* const configurationFiles =
    ".SH FILES\n"
    ".TP\n"
    ".I $XDG_DATA_HOME/tarnwick/tmp/do_not_delete_config/ConfigInfo.xml\n"
    "The configuration the desktop client and tarnwick\\-cli share "
    "($XDG_DATA_HOME is ~/.local/share when not set). "
    "\\fBconfig show\\fR lists its fields, \\fBconfig set\\fR changes one. Among them:\n"
    ".RS\n"
    ".TP\n.B serverIP\\fR, \\fBserverPort\nthe storage server's address and port\n"
    ".TP\n.B loginServerIP\\fR, \\fBloginServerPort\nthe authentication server's address and port\n"
    ".TP\n.B useHttps\n1 for HTTPS, 0 for plain HTTP\n"
    ".TP\n.B caCertificatePath\na PEM file of certificate authorities to trust besides the system's\n"
    ".TP\n.B companyCode\\fR, \\fBuserName\nthe signed-in account\n"
    ".TP\n.B userPass\nthe password, encrypted, where the company lets clients keep it\n"
    ".RE\n"
    ".TP\n"
    ".I $XDG_DATA_HOME/tarnwick/\n"
    "The application folder: the temporary area, downloaded working copies and the session's keys.\n";

// Its items must stay last in the text: the desktop page appends further .TP items that continue
// this section.
const char* const environment =
    ".SH ENVIRONMENT\n"
    ".TP\n.B XDG_DATA_HOME\nwhere the application folder lies\n"
    ".TP\n.B https_proxy\\fR, \\fBhttp_proxy\nthe proxy to use, as [scheme://][user:password@]host[:port]; "
    "a password not given there comes from ~/.netrc\n"
    ".TP\n.B LANGUAGE\\fR, \\fBLC_ALL\\fR, \\fBLC_MESSAGES\\fR, \\fBLANG\nthe language of messages (Japanese, Chinese or English)\n"
    ".TP\n.B TARNWICK_LOG\n\\fBstderr\\fR sends the log to standard error instead of the system log\n";

}  // namespace

std::string ManualPage::escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // A backslash becomes \e, roff's printable backslash; a hyphen becomes \- so options print
        // as true minus signs; a double quote becomes \(dq so it cannot end a macro argument.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '"')
            out += "\\(dq";
        else
            out += c;
    }
    // A line beginning with a dot or an apostrophe would be read as a roff request; the zero-width
    // \& in front makes it text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string ManualPage::fromHelp(const std::string& help)
{
    std::string out;
    std::istringstream lines(help);
    // inProse tells whether the last line written was unindented text, so a run of such lines
    // shares one .PP.
    bool inProse = false;
    for (std::string line; std::getline(lines, line);) {
        // Blank lines are dropped and do not end a prose run.
        if (line.empty())
            continue;
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        if (start == 0) {
            out += (inProse ? "" : ".PP\n") + escape(line) + "\n";
            inProse = true;
            continue;
        }
        inProse = false;
        // A line indented more than two spaces continues the description of the item above it; as
        // the first line of output it is taken as an item itself.
        if (start > 2 && !out.empty()) {
            out += escape(line.substr(start)) + "\n";
            continue;
        }
        // The tag ends where two spaces part it from its words.
        const auto gap = line.find("  ", start);
        // Example: "  -h, --help          prints the options and ends" has start 2, the gap after
        // "--help" and words at "prints", giving .TP, then .B \-h, \-\-help, then the description.
        const auto words = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
        // Without a two-space gap followed by words, the whole line becomes the item's tag line,
        // unbolded.
        if (words == std::string::npos) {
            out += ".TP\n" + escape(line.substr(start)) + "\n";
            continue;
        }
        out += ".TP\n.B " + escape(line.substr(start, gap - start)) + "\n" + escape(line.substr(words)) + "\n";
    }
    return out;
}

std::string ManualPage::commandLine(const std::string& version)
{
    std::string page = header("tarnwick-cli", version, "command-line client of the Tarnwick online storage");
    page += ".SH SYNOPSIS\n.B tarnwick\\-cli\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n";
    page +=
        ".SH DESCRIPTION\n"
        "tarnwick\\-cli lists, fetches, sends and changes the files of an online storage account from the "
        "command line. It shares the desktop client's configuration file and application folder: point it at "
        "a service with \\fBconfig set\\fR, sign in once with \\fBlogin\\fR, then use paths as the window "
        "shows them.\n" +
        fromHelp(CommandHelp::pathWords("en")) +
        ".PP\nQuestions are answered on the terminal or by \\fB\\-\\-yes\\fR / \\fB\\-\\-no\\fR. "
        "A failing command always says why on standard error.\n";
    page += ".SH OPTIONS\n" + fromHelp(CommandHelp::globalOptions("en"));
    page += ".SH COMMANDS\n";
    // Each command gets a subsection titled by its synopsis, in the order CommandHelp::all gives.
    for (const auto& command : CommandHelp::all())
        page += ".SS " + escape(command.synopsis) + "\n" + fromHelp(CommandHelp::explanation(command, "en"));
    // withoutTitle drops the help's own heading line, as .SH already names the section.
    page += ".SH EXIT STATUS\n" + fromHelp(withoutTitle(CommandHelp::exitStatuses("en")));
    page += configurationFiles;
    page += environment;
    // .nf turns filling off so each example keeps its own line; .fi turns it back on.
    page +=
        ".SH EXAMPLES\n"
        ".nf\n"
        "tarnwick\\-cli config set serverIP storage.example.com\n"
        "tarnwick\\-cli login ACME alice\n"
        "tarnwick\\-cli ls \\-l \"My Folder/Documents\"\n"
        "tarnwick\\-cli put report.pdf \"Shared Folder/team\"\n"
        "tarnwick\\-cli get \"Shared Folder/team\" ./team\n"
        "tarnwick\\-cli \\-\\-yes cp \"My Folder/a.txt\" \"My Folder/b.txt\" \"Shared Folder/team\"\n"
        "echo \"ls My Folder\" | tarnwick\\-cli shell\n"
        ".fi\n";
    page += ".SH SEE ALSO\n.BR tarnwick (1),\n.BR tarnwick\\-server (1)\n";
    return page;
}

std::string ManualPage::server(const std::string& version, const std::string& usage)
{
    std::string page = header("tarnwick-server", version, "reference authentication and storage service for Tarnwick");
    // The usage text is cut at its "options:" and "exit status:" headings, each looked for with
    // its newlines so it matches only as a whole line.
    const auto options = usage.find("\noptions:\n");
    const auto statuses = usage.find("\nexit status:\n");
    // The +1 keeps the newline that ends the last synopsis line in this part.
    const std::string forms = withoutTitle(usage.substr(0, options == std::string::npos ? usage.size() : options + 1));
    page += ".SH SYNOPSIS\n.nf\n";
    std::istringstream lines(forms);
    std::string prose;
    for (std::string line; std::getline(lines, line);) {
        // Lines indented by two spaces are command forms for the unfilled synopsis, written
        // without the indent; the rest is gathered as prose for the description.
        if (line.rfind("  ", 0) == 0)
            page += escape(line.substr(2)) + "\n";
        else
            prose += line + "\n";
    }
    page +=
        ".fi\n.SH DESCRIPTION\n"
        "tarnwick\\-server is one process serving the authentication server and the storage server of the "
        "service, over HTTP or HTTPS, for tests, benchmarks and demonstrations. Metadata lives in SQLite "
        "(DIR/tarnwick.db), file contents under DIR/blobs, unfinished uploads under DIR/partial. "
        "\\fBadmin\\fR commands may run while the service serves.\n" +
        fromHelp(prose);
    if (options != std::string::npos) {
        // The options block runs from its heading up to the exit status heading, or to the end
        // when there is none; withoutTitle then drops the heading.
        const auto end = statuses == std::string::npos ? usage.size() : statuses + 1;
        page += ".SH OPTIONS\n" + fromHelp(withoutTitle(usage.substr(options + 1, end - options - 1)));
    }
    if (statuses != std::string::npos)
        page += ".SH EXIT STATUS\n" + fromHelp(withoutTitle(usage.substr(statuses + 1)));
    page +=
        ".SH EXAMPLES\n"
        ".nf\n"
        "tarnwick\\-server admin \\-\\-data /srv/tarnwick add\\-company ACME\n"
        "tarnwick\\-server admin \\-\\-data /srv/tarnwick add\\-user ACME alice secret \\-\\-name \"Alice Doe\"\n"
        "tarnwick\\-server serve \\-\\-data /srv/tarnwick \\-\\-storage\\-port 8080 \\-\\-auth\\-port 8081\n"
        ".fi\n";
    page += ".SH SEE ALSO\n.BR tarnwick\\-cli (1),\n.BR tarnwick (1)\n";
    return page;
}

std::string ManualPage::desktop(const std::string& version)
{
    std::string page = header("tarnwick", version, "desktop client of the Tarnwick online storage");
    page += ".SH SYNOPSIS\n.B tarnwick\n[\\fB\\-\\-help\\fR] [\\fB\\-\\-version\\fR] [\\fIQt options\\fR]\n";
    page +=
        ".SH DESCRIPTION\n"
        "tarnwick shows the files of an online storage account, the user's own \"My Folder\" and the "
        "company's \"Shared Folder\", in a column browser. After signing in with a company code, a user "
        "name and a password, the user lists and searches folders, downloads and uploads files and "
        "folders, opens a file for editing (the edited copy is sent back when saved), copies, moves, "
        "renames, deletes, locks and unlocks entries, and publishes a file as a web link.\n";
    // The fixed option lines use the help layout of a two-space indent and a two-space gap, so
    // fromHelp makes them tagged items.
    page += ".SH OPTIONS\n" + fromHelp(
                                  "  -h, --help          prints the options and ends\n"
                                  "  --version           prints the version and ends\n"
                                  "  -platform NAME      the Qt platform plugin (xcb, wayland, offscreen)\n");
    page += configurationFiles;
    page += environment;
    // These items come straight after the environment text and so continue its ENVIRONMENT list.
    page +=
        ".TP\n.B TARNWICK_NETWORK_PRINT\\fR, \\fBTARNWICK_SERVER_ADDRESS_OPTION\\fR, \\fBTARNWICK_LINK_BASE\\fR, "
        "\\fBTARNWICK_HELP_URL\nreplace the build's settings: network printing shown (1) or hidden (0), the "
        "server boxes of the settings window shown (1) or hidden (0), the base address of web links, the "
        "online help page\n";
    page += ".SH SEE ALSO\n.BR tarnwick\\-cli (1),\n.BR tarnwick\\-server (1)\n";
    return page;
}

}  // namespace tarnwick
