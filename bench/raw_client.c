#define _GNU_SOURCE /* memmem */
/* The floor of the whole-command benchmarks: a client on raw sockets that
 * sends the same requests as quorvel over one keep-alive connection and
 * checks the same two things of each reply (status 200, `"ok":true` in the
 * body), with nothing else done.
 * Usage: raw_client PORT COUNT PATH   (a "%d" in PATH becomes 1..COUNT) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static char buffer[1 << 16];
static size_t filled;

static int fill(int fd) {
    if (filled == sizeof buffer) return -1;
    ssize_t n = read(fd, buffer + filled, sizeof buffer - filled);
    if (n <= 0) return -1;
    filled += (size_t)n;
    return 0;
}

/* Reads one reply off the connection; 0 when it passes both checks. */
static int read_reply(int fd) {
    char* end;
    while (!(end = memmem(buffer, filled, "\r\n\r\n", 4)))
        if (fill(fd) != 0) return -1;
    size_t head = (size_t)(end - buffer) + 4;
    int status = filled > 12 ? atoi(buffer + 9) : 0;
    size_t length = 0;
    for (char* line = strstr(buffer, "\r\n") + 2; line < end; line = strstr(line, "\r\n") + 2)
        if (strncasecmp(line, "content-length:", 15) == 0) length = strtoul(line + 15, NULL, 10);
    while (filled < head + length)
        if (fill(fd) != 0) return -1;
    int ok = status == 200 && memmem(buffer + head, length, "\"ok\":true", 9) != NULL;
    filled -= head + length;
    memmove(buffer, buffer + head + length, filled);
    return ok ? 0 : -1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: raw_client PORT COUNT PATH\n");
        return 2;
    }
    int port = atoi(argv[1]);
    int count = atoi(argv[2]);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("raw_client: connect");
        return 1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (int i = 1; i <= count; ++i) {
        char path[512], request[1024];
        snprintf(path, sizeof path, argv[3], i);
        int n =
            snprintf(request, sizeof request,
                     "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: */*\r\n\r\n", path, port);
        if (write(fd, request, (size_t)n) != n || read_reply(fd) != 0) {
            fprintf(stderr, "raw_client: request %d failed\n", i);
            return 1;
        }
    }
    close(fd);
    return 0;
}
