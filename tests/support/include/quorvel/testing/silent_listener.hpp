#pragma once
// A loopback port that completes TCP connections (the kernel does, from the
// backlog) but never reads or answers: a TLS handshake or an HTTP/2 preface
// sent to it waits for ever, so only a client's own limit ends the wait.

#include <unistd.h>

#include <cstdint>

#include "quorvel/testing/loopback_listener.hpp"

namespace quorvel::testing {

class SilentListener {
  public:
    SilentListener() : socket_(loopback_listener(16)) {}
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener() {
        if (socket_.fd >= 0) ::close(socket_.fd);
    }

    std::uint16_t port() const { return socket_.port; }

  private:
    LoopbackSocket socket_;
};

}  // namespace quorvel::testing
