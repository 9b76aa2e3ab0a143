// The socket headers of the test programs, in their Winsock form.
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
