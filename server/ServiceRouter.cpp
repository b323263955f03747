#include "server/ServiceRouter.h"

#include "server/ListenerStream.h"
#include "server/ServerText.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

namespace tarnwick {

namespace {

const int kStallSeconds = 120;

std::atomic<bool> stopping{false};
std::atomic<RequestLog*> requestLog{nullptr};

std::string targetOf(const httplib::Request& req)
{
    return req.target.empty() ? req.path : req.target;
}

// Where the range asked for begins ("x-rng: bytes=START-END"), if one is.
std::optional<int64_t> rangeStartOf(const httplib::Request& req)
{
    const std::string range = req.get_header_value("x-rng");
    if (range.rfind("bytes=", 0) != 0 || range.size() == 6 || !std::isdigit(static_cast<unsigned char>(range[6])))
        return std::nullopt;
    return ServerText::toInt(range.substr(6, range.find('-', 6) - 6), -1);
}

}  // namespace

void ServiceRouter::install(HttpListener& listener, FaultRules& faults, ServiceHandler handler)
{
    auto shared = std::make_shared<ServiceHandler>(std::move(handler));
    auto withoutBody = [&faults, shared](const httplib::Request& req, httplib::Response& res) {
        BodyReader none = [](const std::function<bool(const char*, size_t)>&) { return true; };
        run(faults, *shared, req, res, none);
    };
    auto withBody = [&faults, shared](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        // A request with neither Content-Length nor chunked encoding has no
        // body (a bare PUT for a copy, say); reading it "until close" would
        // hold the connection until the client gives up.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            BodyReader none = [](const std::function<bool(const char*, size_t)>&) { return true; };
            run(faults, *shared, req, res, none);
            return;
        }
        BodyReader body = [&reader](const std::function<bool(const char*, size_t)>& sink) {
            return reader([&sink](const char* data, size_t length) { return sink(data, length); });
        };
        run(faults, *shared, req, res, body);
    };
    listener.Get(".*", withoutBody);
    listener.Delete(".*", withoutBody);
    listener.Post(".*", withBody);
    listener.Put(".*", withBody);
}

void ServiceRouter::shuttingDown()
{
    stopping = true;
}

void ServiceRouter::logRequestsTo(RequestLog* log)
{
    requestLog = log;
}

void ServiceRouter::run(FaultRules& faults, const ServiceHandler& handler, const httplib::Request& req, httplib::Response& res,
                        const BodyReader& body)
{
    if (RequestLog* log = requestLog.load())
        log->record(req.method, targetOf(req), req.get_header_value("x-rng"));
    Fault fault = faults.match(req.method, targetOf(req), rangeStartOf(req));
    switch (fault.kind) {
    case Fault::Kind::Status:
        // The body, if any, stays unread, so the connection cannot carry on.
        if (auto* stream = ListenerStream::current())
            stream->closeAfterReply();
        res.status = fault.status;
        if (!fault.body.empty())
            res.set_content(fault.body, "application/xml; charset=utf-8");
        return;
    case Fault::Kind::Delay: std::this_thread::sleep_for(std::chrono::milliseconds(fault.amount)); break;
    case Fault::Kind::Stall:
        for (int i = 0; i < kStallSeconds * 10 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (auto* stream = ListenerStream::current())
            stream->abort();
        return;
    case Fault::Kind::DropRequest: {
        int64_t left = fault.amount;
        BodyReader cut = [&body, &left](const std::function<bool(const char*, size_t)>& sink) {
            return body([&](const char* data, size_t length) {
                size_t take = std::min<size_t>(length, static_cast<size_t>(std::max<int64_t>(left, 0)));
                if (take > 0 && !sink(data, take))
                    return false;
                left -= static_cast<int64_t>(take);
                if (take < length || left <= 0) {
                    if (auto* stream = ListenerStream::current())
                        stream->abort();
                    return false;
                }
                return true;
            });
        };
        handler(req, res, cut);
        if (auto* stream = ListenerStream::current())
            stream->abort();
        return;
    }
    default: break;
    }
    handler(req, res, body);
    if (fault.kind == Fault::Kind::DropReply)
        dropReplyAfter(res, fault.amount);
}

void ServiceRouter::dropReplyAfter(httplib::Response& res, int64_t bytes)
{
    // The reply keeps its announced length and the connection ends before
    // its last byte, as when a network path breaks: after the given number
    // of body bytes, or sooner when the body is no longer. A reply without
    // a body goes without its head too, so every drop is one the client
    // sees, never a whole reply.
    auto* stream = ListenerStream::current();
    if (res.content_provider_ && res.is_chunked_content_provider_)
        return dropChunkedReplyAfter(res, bytes);
    size_t size = res.content_provider_ ? res.content_length_ : res.body.size();
    if (size == 0) {
        if (stream)
            stream->abort();
        return;
    }
    auto limit = static_cast<size_t>(std::clamp<int64_t>(bytes, 0, static_cast<int64_t>(size) - 1));
    if (!res.content_provider_) {
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        res.set_content_provider(size, type,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) { return sink.write(body->data() + offset, length); });
    }
    auto inner = res.content_provider_;
    res.content_provider_ = [inner, limit](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= limit) {
            if (auto* current = ListenerStream::current())
                current->abort();
            return false;
        }
        return inner(offset, std::min(length, limit - offset), sink);
    };
}

void ServiceRouter::dropChunkedReplyAfter(httplib::Response& res, int64_t bytes)
{
    // A body sent as it is written has no length to stop short of: it is
    // cut after the given number of bytes, or in place of its end chunk
    // when it ends sooner.
    auto inner = res.content_provider_;
    auto sent = std::make_shared<size_t>(0);
    auto limit = static_cast<size_t>(std::max<int64_t>(bytes, 0));
    res.content_provider_ = [inner, sent, limit](size_t offset, size_t length, httplib::DataSink& sink) {
        bool cut = false;
        httplib::DataSink counted;
        counted.write = [&](const char* data, size_t size) {
            size_t take = std::min(size, limit - *sent);
            if (take > 0 && !sink.write(data, take))
                return false;
            *sent += take;
            cut = take < size;
            return !cut;
        };
        counted.done = [&cut] { cut = true; };
        counted.is_writable = sink.is_writable;
        bool ok = inner(offset, length, counted);
        if (!cut && ok)
            return true;
        if (auto* current = ListenerStream::current())
            current->abort();
        return false;
    };
}

}  // namespace tarnwick
