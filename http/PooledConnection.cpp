#include "http/PooledConnection.h"

namespace tarnwick {

PooledConnection::PooledConnection(std::uint64_t id, std::string scheme, std::string host, int port)
    : id_(id), scheme_(std::move(scheme)), host_(std::move(host)), port_(port), multi_(curl_multi_init()), easy_(curl_easy_init())
{
    // One request at a time, so one cached connection is all it keeps.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
}

PooledConnection::~PooledConnection()
{
    if (easy_)
        curl_easy_cleanup(easy_);
    if (multi_)
        curl_multi_cleanup(multi_);
}

}  // namespace tarnwick
