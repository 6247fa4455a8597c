#pragma once
// A listening TCP socket on 127.0.0.1 and a port the kernel picks, for test
// servers written by hand. A failure to open it fails the test.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quorvel::testing {

struct LoopbackSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

inline LoopbackSocket loopback_listener(int backlog) {
    LoopbackSocket opened;
    opened.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (opened.fd < 0 || ::bind(opened.fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(opened.fd, backlog) != 0 ||
        ::getsockname(opened.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ADD_FAILURE() << "cannot open a loopback listener";
    }
    opened.port = ntohs(address.sin_port);
    return opened;
}

}  // namespace quorvel::testing
