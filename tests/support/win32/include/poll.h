// poll() of the test programs, in its Winsock form.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
inline int poll(WSAPOLLFD* fds, unsigned long n, int timeoutMs) { return WSAPoll(fds, n, timeoutMs); }
