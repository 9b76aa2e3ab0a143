// The CryptoAPI names of the bits set in a chain's trust status, logged
// when a chain is examined in detail.
#pragma once
#ifdef _WIN32

#include <windows.h>

class LogBase;

void logChainStatusNames(DWORD errorStatus, DWORD infoStatus, LogBase& log);

#endif
