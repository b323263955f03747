#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::test {

// A scripted HTTP/1.1 peer on a free loopback port for the exact wire cases
// no real server produces on demand. It records every request it reads and
// answers each from the script: queued replies first, then the handler.
class StubServer {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method;
        std::string target;  // path with query, as sent
        std::string version;
        Headers headers;  // in order, names in their original case
        std::string body;
        int connection = 0;  // 1 for the first connection accepted, and so on

        std::optional<std::string> header(const std::string& name) const;
    };

    struct Reply {
        int status = 200;
        std::string reason = "OK";
        Headers headers;
        std::string body;
        // Off: no Content-Length, the body ends when the connection closes.
        bool contentLength = true;
        // Off: the connection closes after this reply.
        bool keepAlive = true;
        double stallBeforeHeaders = 0;
        double stallAfterHeaders = 0;
        // Stall once this many body bytes are out.
        std::size_t stallAfterBodyBytes = 0;
        double stallInBody = 0;
        // The body (or the raw reply) goes out a byte at a time, each after
        // this pause.
        double tricklePause = 0;
        // The body is sent over and over until the peer hangs up (implies
        // no Content-Length).
        bool endless = false;
        // Close the connection after this many bytes of the whole reply.
        std::optional<std::size_t> dropAfterBytes;
        // Sent as it stands instead of the fields above.
        std::optional<std::string> raw;

        // A reply with this status, body and headers, the rest as above.
        static Reply of(int status, std::string body = {}, Headers headers = {})
        {
            Reply r;
            r.status = status;
            r.body = std::move(body);
            r.headers = std::move(headers);
            return r;
        }
    };
    using Handler = std::function<Reply(const Request&)>;

    StubServer();
    ~StubServer();
    StubServer(const StubServer&) = delete;
    StubServer& operator=(const StubServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery = "/") const;

    void reply(Reply reply);
    void setHandler(Handler handler);

    std::vector<Request> requests() const;
    int connectionsAccepted() const { return connections_.load(); }
    bool waitForRequests(std::size_t count, double timeoutSeconds = 10.0) const;
    void stop();

private:
    void acceptLoop();
    void serve(int fd, int connection);
    std::optional<Request> readRequest(int fd, std::string& buffer, int connection);
    Reply nextReply(const Request& request);
    bool send(int fd, const Reply& reply);
    bool sendBytes(int fd, const std::string& bytes, std::size_t& sent, const Reply& reply);
    bool sendBody(int fd, const std::string& body, std::size_t& sent, const Reply& reply);
    // False when the server is stopping.
    bool pause(double seconds);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> script_;
    Handler handler_;
    std::vector<Request> requests_;
    std::vector<int> openFds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tarnwick::test
