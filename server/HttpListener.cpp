#include "server/HttpListener.h"

#include "server/ConnectionPool.h"
#include "server/ListenerStream.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tarnwick {

namespace {

const int kIdleSliceMs = 100;

// The whole head of a request must arrive within this time: for the first
// request counted from the connection's start (TLS handshake included), for
// later ones from their first byte. A client that trickles a head holds its
// thread no longer.
const int kHeadSeconds = 5;

// Threads that never wait for a client's bytes, so a new connection finds
// one while slow clients take the rest.
const size_t kReservedThreads = 4;

}  // namespace

HttpListener::HttpListener()
{
    new_task_queue = [this] {
        waits_ = std::make_unique<ClientWaits>(maxThreads_ > kReservedThreads ? maxThreads_ - kReservedThreads : 1);
        return new ConnectionPool(maxThreads_);
    };
    set_keep_alive_max_count(100000);
    set_keep_alive_timeout(30);
    set_payload_max_length(size_t(1) << 31);
    set_tcp_nodelay(true);
    // SO_REUSEADDR only: a restart may take its ports back from connections
    // still in TIME_WAIT, but a second service (the library's default adds
    // SO_REUSEPORT) must fail to bind rather than share the ports.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Clients that keep a connection only when told so in words (not just by
    // HTTP/1.1's default) get the word with the Keep-Alive figures.
    set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Connection") != "close" && !res.has_header("Connection"))
            res.set_header("Connection", "Keep-Alive");
    });
}

HttpListener::~HttpListener()
{
    if (ctx_)
        SSL_CTX_free(ctx_);
}

bool HttpListener::useTls(const std::string& certFile, const std::string& keyFile, std::string* error)
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) {
        *error = "cannot create a TLS context";
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
        char buf[256];
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        *error = std::string("cannot use certificate or key: ") + buf;
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
        return false;
    }
    return true;
}

bool HttpListener::listening() const
{
    return svr_sock_ != INVALID_SOCKET;
}

bool HttpListener::process_and_close_socket(int sock)
{
    auto headDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHeadSeconds);
    SSL* ssl = nullptr;
    if (ctx_) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, sock);
    }
    ListenerStream stream(sock, ssl, read_timeout_sec_, write_timeout_sec_, waits_.get());
    if (ssl && !stream.acceptTls(headDeadline)) {
        SSL_free(ssl);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    ListenerStream::setCurrent(&stream);
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0 && ok; --left) {
        bool first = left == keep_alive_max_count_;
        int waited = 0;
        bool ready = false;
        // An idle kept-alive connection ends as soon as the listener stops;
        // a new one that sends nothing ends when its head time is up.
        int idleLimitMs = first ? kHeadSeconds * 1000 : static_cast<int>(keep_alive_timeout_sec_ * 1000);
        while (listening() && !stream.aborted() && waited < idleLimitMs) {
            if ((ready = stream.waitReadable(kIdleSliceMs)))
                break;
            waited += kIdleSliceMs;
        }
        if (!ready || !listening())
            break;
        bool closed = false;
        if (!first)
            headDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHeadSeconds);
        stream.beginRequest(headDeadline, first);
        ok = process_request(stream, left == 1, closed, nullptr);
        // A head that never ended (time up, or cut) leaves the connection
        // in no state to carry another request.
        if (closed || stream.closing() || !stream.headComplete())
            break;
    }
    ListenerStream::setCurrent(nullptr);
    if (ssl) {
        if (!stream.aborted())
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace tarnwick
