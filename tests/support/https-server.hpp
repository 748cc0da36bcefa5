#pragma once
// An HTTPS server on 127.0.0.1 (any free port) for tests. One handler answers
// every request, whatever the method and path; the server records each
// request as it arrived. It runs from construction to destruction (the
// destructor stops it and waits for its threads), so a local object is its
// own scope guard:
//
//   testing_support::HttpsServer site([](const testing_support::RecordedRequest& r) {
//       return testing_support::Reply{.status = 200, .body = "<html>...</html>"};
//   });
//   http::SetCaFile(testing_support::SharedCa().CaFile());
//   auto response = http::Perform({.url = site.Url("/news")});
//
// The handler runs on the server's threads, one call at a time.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/test-pki.hpp"

namespace httplib {
class SSLServer;
}

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent in the request line
    std::string path;    // the path, percent-decoded by the server
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string body;                                          // as sent
    int remotePort = 0;  // the client's port: the same for requests on one connection

    // The first value of a header (name compared case-insensitively); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body{};
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers{};  // e.g. {"Location", "/next"}
    // Hold the reply until the server is stopped: for client time limits.
    bool stall = false;
    // Announce the whole body (Content-Length) but send only this many bytes
    // of it, then drop the connection: for failures while reading a body.
    std::optional<std::size_t> cutAfter{};
    // Send the body over and over in chunked encoding, without end, until the
    // client stops reading: for limits on what a client reads.
    bool endlessChunks = false;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsServer {
  public:
    explicit HttpsServer(Handler handler, const ServerCert& cert = LocalhostCert());
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string Url(std::string_view pathAndQuery = "") const;
    // The same with another host name that resolves to 127.0.0.1 ("localhost").
    std::string UrlOnHost(std::string_view host, std::string_view pathAndQuery = "") const;

    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    // Forgets the requests recorded so far (long runs).
    void ClearRequests();
    // The number of distinct connections the requests came on.
    std::size_t ConnectionCount() const;

  private:
    void Serve(const RecordedRequest& request, int socket, Reply& reply);
    void CloseIdleConnections();

    Handler handler_;
    std::mutex handlerMutex_;   // one handler call at a time
    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::vector<RecordedRequest> requests_;
    std::vector<std::pair<int, int>> connections_;  // socket and client port of each connection
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testing_support
