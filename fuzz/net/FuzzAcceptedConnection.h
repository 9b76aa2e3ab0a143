// The accepted connection that the fuzz targets of servers read from: the
// input waits at the far end of a socket pair, shut for writing after it.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "net/LumvekSocket.h"
#include "net/Socket2.h"

// Calls serve(Socket2&) on the connection, with a 200 ms idle time-out.
template <typename Serve>
void serveFuzzInput(const uint8_t* data, size_t size, Serve serve) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    if (size && write(fds[1], data, size) != (ssize_t)size) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    shutdown(fds[1], SHUT_WR);
    {
        Socket2Ref conn(Socket2Ref::createWithRef());
        LumvekSocket accepted(fds[0], AF_UNIX);
        accepted.setNonBlocking();
        conn->tcpSocket().TakeSocket(accepted);
        conn->put_IdleTimeoutMs(200);
        serve(*conn);
    }
    close(fds[1]);
}
