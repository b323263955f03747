/*
 * Starts a tinyproxy for one test. It writes a configuration for a port from freePort into its own
 * temporary directory and runs tinyproxy in the foreground with -d through Process. It then waits
 * for the port. The members are declared in the order dir_, port_, process_, so the directory
 * exists before the port is chosen and the file written.
 */
#include "TinyProxy.h"

#include "NginxServer.h"

#include <sstream>
#include <stdexcept>

namespace tarnwick::test {

TinyProxy::TinyProxy(const std::string& user, const std::string& password) : port_(freePort())
{
    std::ostringstream conf;
    conf << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Timeout 60\n"
         << "MaxClients 20\n"
         << "Allow 127.0.0.1\n"
         << "LogLevel Info\n"
         << "LogFile \"" << (dir_ / "tinyproxy.log").string() << "\"\n"
         << "PidFile \"" << (dir_ / "tinyproxy.pid").string() << "\"\n"
         << "BasicAuth " << user << " " << password << "\n"
         << "DisableViaHeader Yes\n";
    writeFile(dir_ / "tinyproxy.conf", conf.str());
    process_ = Process({"/usr/bin/tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()}, false);
    // If waitForPort fails, the proxy's log goes into the exception to show why it did not start.
    if (!waitForPort(port_))
        throw std::runtime_error("tinyproxy did not start: " + readFile(dir_ / "tinyproxy.log"));
}

TinyProxy::~TinyProxy()
{
    process_.stop();
}

}  // namespace tarnwick::test
