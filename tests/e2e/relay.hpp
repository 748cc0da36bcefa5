#pragma once
// A TCP relay on loopback between the bot and a real homeserver, so that a
// scenario can act at an exact point of the bot's exchange: it forwards every
// connection both ways, and the first time the client's bytes contain a
// marker (the start of a request) it holds that connection, forwarding none
// of it, until the test drops it. A connection the target refuses is closed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// How long the relay's threads block on a socket before they look at their
// stop flag again.
inline constexpr std::chrono::milliseconds kRelayPollInterval = std::chrono::milliseconds(50);

class Relay {
  public:
    Relay(int listenPort, int targetPort, std::string holdMarker);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Waits until a connection is held at the marker.
    bool WaitHeld(std::chrono::milliseconds timeout);
    // Closes the held connection on both sides, its held bytes unsent; later
    // connections are forwarded whole.
    void DropHeld();

  private:
    void Accept();
    void Pump(int client);

    int listenFd_ = -1;
    int targetPort_;
    std::string marker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;     // a connection is held
    bool dropped_ = false;  // the test let it go; nothing more is held
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

}  // namespace e2e
