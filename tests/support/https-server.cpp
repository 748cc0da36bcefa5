// The HTTPS test server on 127.0.0.1: one handler for every request, each
// request recorded as it arrived.
#include "support/https-server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace testing_support {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal would otherwise read past the end of a shorter
    // b. The casts matter because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Headers the server library adds to a request itself.
bool IsServerAdded(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

}  // namespace

// An empty result can also mean a header sent with an empty value; HasHeader tells the two apart.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (SameName(n, name)) return v;
    return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return SameName(h.first, name); });
}

HttpsServer::HttpsServer(Handler handler, const ServerCert& cert)
    : handler_(std::move(handler)),
      server_(std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str())) {
    if (!server_->is_valid()) throw std::runtime_error("HTTPS test server: bad certificate or key");

    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        for (const auto& [name, value] : req.headers)
            if (!IsServerAdded(name)) r.headers.emplace_back(name, value);
        r.body = req.body;
        r.remotePort = req.remote_port;
        Reply reply;
        Serve(r, req.ssl != nullptr ? SSL_get_fd(req.ssl) : -1, reply);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.endlessChunks) {
            res.set_chunked_content_provider(
                reply.contentType, [body = reply.body](std::size_t, httplib::DataSink& sink) {
                    return sink.write(body.data(), body.size());  // false: the client has gone
                });
            return;
        }
        if (!reply.cutAfter) {
            res.set_content(reply.body, reply.contentType);
            return;
        }
        res.set_content_provider(
            reply.body.size(), reply.contentType,
            [body = reply.body, cut = *reply.cutAfter](std::size_t offset, std::size_t length,
                                                       httplib::DataSink& sink) {
                if (offset >= cut) return false;  // drops the connection
                sink.write(body.data() + offset, std::min(length, cut - offset));
                return true;
            });
    };
    const std::string any = ".*";
    server_->Get(any, serve);
    server_->Post(any, serve);
    server_->Put(any, serve);
    server_->Patch(any, serve);
    server_->Delete(any, serve);
    server_->Options(any, serve);

    // Replies go out in several writes; without this, delayed ACKs stall each one.
    server_->set_tcp_nodelay(true);
    // The library closes a connection after 5 requests by default; a client's
    // pool is only seen at work over more.
    server_->set_keep_alive_max_count(10);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HTTPS test server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The listening socket accepts connections already; stop() only works once
    // the accept loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::yield();
}

HttpsServer::~HttpsServer() {
    {
        // Setting the flag under the lock keeps a stalled reply from missing the notification
        // between testing the flag and going to sleep.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    CloseIdleConnections();
    server_->stop();
    thread_.join();
}

// The request is recorded before the handler runs, so Requests shows it even while its reply
// stalls. mutex_ is free during the handler call, so a handler may itself call Requests or
// ClearRequests.
void HttpsServer::Serve(const RecordedRequest& request, int socket, Reply& reply) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // A kept-alive connection brings many requests but is stored once. The client port is part
        // of the pair because a socket number can return with another client.
        std::pair<int, int> connection(socket, request.remotePort);
        if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
            connections_.push_back(connection);
    }
    {
        std::lock_guard lock(handlerMutex_);
        reply = handler_(request);
    }
    if (reply.stall) {
        std::unique_lock lock(mutex_);
        // Waiting releases mutex_, so other requests are still recorded meanwhile; if the server
        // has already stopped, the predicate lets the reply go at once.
        stopping_.wait(lock, [this] { return stopped_; });
    }
}

// A connection that the client keeps open in its pool would hold the server's
// stop for the whole keep-alive timeout. Shutting its socket down ends the
// wait at once. A socket number may have been closed and reused meanwhile, so
// only a socket whose two ends are still this server's port and that client's
// port is touched.
void HttpsServer::CloseIdleConnections() {
    std::lock_guard lock(mutex_);
    for (auto [socket, clientPort] : connections_) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLen = sizeof local;
        socklen_t peerLen = sizeof peer;
        // A number that is closed or no longer a connected socket fails one of these calls and is
        // skipped.
        if (socket < 0 ||
            getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
            local.sin_family != AF_INET || peer.sin_family != AF_INET)
            continue;
        // The ports are in network byte order until ntohs converts them. The socket is shut down,
        // not closed, because the library still owns the descriptor and closes it itself.
        if (ntohs(local.sin_port) == port_ && ntohs(peer.sin_port) == clientPort)
            shutdown(socket, SHUT_RDWR);
    }
}

std::string HttpsServer::Url(std::string_view pathAndQuery) const {
    return UrlOnHost("127.0.0.1", pathAndQuery);
}

std::string HttpsServer::UrlOnHost(std::string_view host, std::string_view pathAndQuery) const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    // connections_ stays as it is, because the destructor still has to shut down connections whose
    // requests were forgotten.
    requests_.clear();
}

std::size_t HttpsServer::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Derived from the recorded requests, so ClearRequests resets it too. Requests from client ports
// 40001, 40001 and 40002 count as 2.
std::size_t HttpsServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    for (const auto& r : requests_) ports.insert(r.remotePort);
    return ports.size();
}

}  // namespace testing_support
