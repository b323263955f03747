#pragma once

#include "server/FaultRules.h"
#include "server/HttpListener.h"
#include "server/RequestLog.h"

#include <functional>
#include <string>

namespace tarnwick {

// Hands a request body to its reader in pieces; false when the connection
// failed or the reader refused a piece.
using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>&)>;
using ServiceHandler = std::function<void(const httplib::Request&, httplib::Response&, const BodyReader&)>;

// Sends every request of a listener to one handler, with the fault rules
// applied around it.
class ServiceRouter {
public:
    static void install(HttpListener& listener, FaultRules& faults, ServiceHandler handler);
    // Ends stalls early when the service shuts down.
    static void shuttingDown();
    // Every request of every listener is written there from now on.
    static void logRequestsTo(RequestLog* log);

private:
    static void run(FaultRules& faults, const ServiceHandler& handler, const httplib::Request& req, httplib::Response& res, const BodyReader& body);
    static void dropReplyAfter(httplib::Response& res, int64_t bytes);
    static void dropChunkedReplyAfter(httplib::Response& res, int64_t bytes);
};

}  // namespace tarnwick
