#pragma once

#include "server/ClientWaits.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tarnwick {

// One client connection as httplib sees it, over a plain or TLS socket.
// Two things change while a request's head passes through. A "Range" header
// is handed on under the name "x-rng": the library would otherwise judge
// ranges itself, refusing the bare "A-B" form that clients send on the
// connection check before any handler sees it; the handlers read "x-rng".
// And every "%" of a header value is handed on as "%25", because the library
// percent-decodes header values, which would turn a raw path holding "%41"
// into another path; the handlers decode where the protocol escapes.
// A request's body must keep coming: the time spent waiting for it may grow
// by a second for each kilobyte received, after a few seconds' grace, and
// the connection ends when it is used up. Waits for the client's bytes are
// counted in `waits` (when given), which may cut this connection for a
// newer one.
class ListenerStream : public httplib::Stream {
public:
    ListenerStream(int fd, SSL* ssl, time_t readTimeoutSeconds, time_t writeTimeoutSeconds, ClientWaits* waits = nullptr);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }
    bool secure() const { return ssl_ != nullptr; }

    // Called before each request of a kept-alive connection; reading the
    // request's head fails once the deadline has passed.
    void beginRequest(std::chrono::steady_clock::time_point headDeadline, bool first);
    // False while the current request's head has not been read to its end.
    bool headComplete() const { return !inHead_; }
    // Waits up to the given time for the next request's first byte.
    bool waitReadable(int milliseconds) const;
    // Cuts the connection at once (fault injection, shutdown, and a slow
    // client giving way); may be called from another thread.
    void abort();
    bool aborted() const { return aborted_; }
    // Ends the connection once the current reply is out, for a request whose
    // body is left unread.
    void closeAfterReply() { closeAfterReply_ = true; }
    bool closing() const { return aborted_ || closeAfterReply_; }

    // Sends count bytes of a file at offset straight from the kernel (plain
    // connections only); the caller then hands the same count to the
    // library's sink, which passes this stream without sending again.
    bool canSendFile() const { return ssl_ == nullptr && !aborted_; }
    ssize_t sendFile(int fileFd, int64_t offset, size_t count);

    // The TLS handshake of a new connection, given up at the deadline.
    bool acceptTls(std::chrono::steady_clock::time_point deadline);

    // The stream serving the calling thread's current request, if any.
    static ListenerStream* current();
    static void setCurrent(ListenerStream* stream);

private:
    bool fill();
    ssize_t readPlain(char* into, size_t size);
    ssize_t readTls(char* into, size_t size);
    // Polls for the events with the time a read (or write) may still take.
    bool waitSocket(short events);
    // Polls as a wait for the client, which may give way to a newer one.
    bool waitForClient(short events, int milliseconds) const;
    // Readies the head line at pos_ for the library (a range header renamed,
    // '%' in a value escaped) and answers where the line now ends, or npos
    // when its end has not arrived.
    size_t prepareHeadLine();
    int readWaitMs() const;

    int fd_;
    SSL* ssl_;
    time_t readTimeout_;
    time_t writeTimeout_;
    std::chrono::steady_clock::time_point headDeadline_;
    std::string buffer_;
    size_t pos_ = 0;
    size_t lineEnd_ = std::string::npos;
    bool inHead_ = true;
    bool requestLine_ = true;
    bool atLineStart_ = true;
    std::atomic<bool> aborted_{false};
    bool closeAfterReply_ = false;
    size_t alreadySent_ = 0;
    ClientWaits* waits_;
    // When the current request began (the connection, for the first).
    std::chrono::steady_clock::time_point since_;
    int64_t bodyBytes_ = 0;
    int64_t bodyWaitedMs_ = 0;
    struct Address {
        bool known = false;
        std::string ip;
        int port = 0;
    };
    mutable Address remote_;
    mutable Address local_;
    // Fills the address once, by getpeername or getsockname.
    static void lookUp(Address& address, int fd, int (*name)(int, sockaddr*, socklen_t*));
};

}  // namespace tarnwick
