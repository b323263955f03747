/*
 * Runs a private nginx for tests and reads back its access log. The constructor writes nginx.conf
 * into a temporary folder and starts nginx in the foreground through Process. It then blocks in
 * waitForPort until the loopback port accepts connections, and the destructor stops that process.
 * url, accessLog and connectionsUsed use only state fixed at construction. connectionsUsed counts
 * distinct connection numbers from the log format the constructor writes.
 */
#include "NginxServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::test {

// Tries a loopback TCP connect every 20 ms until one succeeds or the deadline passes; a timeout of
// 0 or less returns false without trying.
bool waitForPort(int port, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh socket for each attempt, closed right after, so no connection to the server is
        // held open.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// root_ uses dir_ in its initializer, which works because dir_ is declared before root_ and is
// built first; an empty certificate means plain HTTP.
NginxServer::NginxServer(Options options) : root_(dir_ / "www"), port_(freePort()), tls_(!options.certificate.empty())
{
    const auto d = dir_.path().string();
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(dir_ / "tmp");
    std::ostringstream conf;
    // One worker with master_process off, and "daemon off" below, keep nginx a single foreground
    // process, so the pid Process holds is nginx itself; logs, pid file and every temp path named
    // here point into the temporary folder.
    conf << "worker_processes 1;\n"
         << "master_process off;\n"
         << "error_log " << d << "/error.log;\n"
         << "pid " << d << "/nginx.pid;\n"
         << "events { worker_connections 512; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  types { text/plain txt; text/html html; application/xml xml; }\n"
         << "  log_format conn '$connection $request_method $request_uri $status';\n"
         << "  access_log " << d << "/access.log conn;\n"
         << "  client_body_temp_path " << d << "/tmp/body;\n"
         << "  proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
         << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/tmp/scgi;\n"
         << "  sendfile on;\n"
         // nginx never sends "max=" itself; the client's keep-alive rule wants it.
         << "  keepalive_timeout 65;\n"
         << "  keepalive_requests 100000;\n"
         << "  add_header Keep-Alive \"timeout=65, max=1000\" always;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << (tls_ ? " ssl" : "") << ";\n"
         << "    root " << root_.string() << ";\n";
    if (tls_)
        conf << "    ssl_certificate " << options.certificate << ";\n"
             << "    ssl_certificate_key " << options.key << ";\n";
    // serverConfig goes in verbatim after the root and TLS lines, then the server and http blocks
    // are closed.
    conf << options.serverConfig << "\n  }\n}\n";
    writeFile(dir_ / "nginx.conf", conf.str());
    // -p makes the temporary folder nginx's prefix; stdout is not captured.
    process_ = Process({"/usr/sbin/nginx", "-p", d, "-c", (dir_ / "nginx.conf").string(), "-g", "daemon off;"}, false);
    // Gives up after waitForPort's default of 10 seconds and puts the error log into the
    // exception.
    if (!waitForPort(port_))
        throw std::runtime_error("nginx did not start: " + readFile(dir_ / "error.log"));
}

NginxServer::~NginxServer()
{
    process_.stop();
}

std::string NginxServer::url(const std::string& pathAndQuery) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> NginxServer::accessLog(std::size_t expectLines) const
{
    // Rereads the whole file each round. With expectLines 0 the first read already passes the
    // check. After two seconds whatever is there is returned, even if it has fewer lines.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "access.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= expectLines || std::chrono::steady_clock::now() >= until)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::size_t NginxServer::connectionsUsed(std::size_t expectLines) const
{
    std::set<std::string> ids;
    // The first field is nginx's $connection serial number; e.g. "3 GET / 200", "3 GET /a 200", "4
    // GET /b 200" give 2.
    for (const auto& line : accessLog(expectLines))
        ids.insert(line.substr(0, line.find(' ')));
    return ids.size();
}

}  // namespace tarnwick::test
