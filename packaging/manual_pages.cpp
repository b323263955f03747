// Writes the manual pages of tarnwick-cli, tarnwick-server and tarnwick into
// the folder named on the command line, from the texts their --help prints.
#include "TarnwickVersion.h"
#include "cli/ManualPage.h"
#include "server/ServerUsage.h"

#include <fstream>
#include <iostream>

using namespace tarnwick;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tarnwick-manual-pages FOLDER\n";
        return 64;
    }
    const std::string folder = argv[1];
    const std::string version = TarnwickVersion::number;
    const std::pair<const char*, std::string> pages[] = {
        {"tarnwick-cli.1", ManualPage::commandLine(version)},
        {"tarnwick-server.1", ManualPage::server(version, ServerUsage::text())},
        {"tarnwick.1", ManualPage::desktop(version)},
    };
    for (const auto& [name, text] : pages) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << "tarnwick-manual-pages: cannot write " << folder << "/" << name << "\n";
            return 1;
        }
    }
    return 0;
}
