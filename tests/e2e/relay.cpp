// The TCP relay: an accepting thread and one pumping thread per connection,
// each woken every kRelayPollInterval to see whether the relay stops.
#include "relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {
namespace {

// Returns a descriptor the caller must close. A failed bind or listen throws, while a refused
// connect returns -1, which lets Pump close its client and end quietly.
int Loopback(int port, bool listen) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (listen) {
        int on = 1;
        // Lets the port be bound again while connections of an earlier relay still sit in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0) {
            // The error text is copied first because close may overwrite errno.
            const std::string why = std::strerror(errno);
            close(fd);
            throw std::runtime_error("relay cannot listen on port " + std::to_string(port) + ": " +
                                     why);
        }
        return fd;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed peer into an error instead of a SIGPIPE that would end the test
// process.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Members are initialised in the order the class declares them. acceptor_ is declared last, so its
// thread starts when the socket, mutex and flags already exist.
Relay::Relay(int listenPort, int targetPort, std::string holdMarker)
    : listenFd_(Loopback(listenPort, true)),
      targetPort_(targetPort),
      marker_(std::move(holdMarker)),
      acceptor_([this] { Accept(); }) {}

// Setting dropped_ wakes a pump that waits at the marker; without it the join would hang. The
// acceptor is joined before pumps_ is walked because Accept appends to it.
Relay::~Relay() {
    stop_ = true;
    {
        std::lock_guard lock(mutex_);
        dropped_ = true;
    }
    changed_.notify_all();
    acceptor_.join();
    for (auto& pump : pumps_) pump.join();
    close(listenFd_);
}

// held_ is never reset, so this stays true after DropHeld. It returns false when the timeout
// passes first.
bool Relay::WaitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return held_; });
}

void Relay::DropHeld() {
    {
        std::lock_guard lock(mutex_);
        dropped_ = true;
    }
    changed_.notify_all();
}

void Relay::Accept() {
    const int interval = static_cast<int>(kRelayPollInterval.count());
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // A timeout or an error leads back to the check of stop_.
        if (poll(&p, 1, interval) <= 0) continue;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        pumps_.emplace_back([this, client] { Pump(client); });
    }
}

void Relay::Pump(int client) {
    const int target = Loopback(targetPort_, false);
    if (target < 0) {  // the server is down: the client sees its connection closed
        close(client);
        return;
    }
    const int interval = static_cast<int>(kRelayPollInterval.count());
    // Collected across reads, so a marker split as "PU" and "T /" is still found. Earlier chunks
    // have already been forwarded; the chunk that completes the marker is not.
    std::string seen;  // the client's bytes so far, searched for the marker
    bool open = true;
    while (open && !stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        if (poll(p, 2, interval) <= 0) continue;
        char buf[16384];
        for (int side = 0; side < 2 && open; ++side) {
            // Hang-ups and errors count as readable so that recv reports them and the loop ends.
            if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const int from = side == 0 ? client : target;
            const int to = side == 0 ? target : client;
            ssize_t n = recv(from, buf, sizeof buf, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            if (side == 0) {
                std::unique_lock lock(mutex_);
                if (!dropped_ && !held_) {
                    seen.append(buf, static_cast<std::size_t>(n));
                    if (seen.find(marker_) != std::string::npos) {
                        held_ = true;
                        changed_.notify_all();
                        // Waiting releases the mutex, so other pumps and DropHeld can proceed.
                        changed_.wait(lock, [this] { return dropped_; });
                        open = false;  // dropped: its bytes never reach the server
                        break;
                    }
                }
            }
            if (!SendAll(to, buf, static_cast<std::size_t>(n))) open = false;
        }
    }
    close(target);
    close(client);
}

}  // namespace e2e
