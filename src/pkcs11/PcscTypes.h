// The PC/SC client interface as pcsc-lite declares it on Linux: DWORD and
// the handles are C long (32 bits on i386, 64 on x86-64), and the records
// keep pcsc-lite's own layout, since they cross into its library. The
// Windows smart-card library has the same shapes with a 36-byte ATR field
// and the system's calling convention.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#define LV_PCSC_CALL __stdcall
#else
#define LV_PCSC_CALL
#endif

namespace pcsc {

using DWORD = unsigned long;
using LONG = long;
using SCARDCONTEXT = long;
using SCARDHANDLE = long;

#ifdef _WIN32
constexpr unsigned kMaxAtrSize = 36;
#else
constexpr unsigned kMaxAtrSize = 33;
#endif
constexpr DWORD kAutoAllocate = static_cast<DWORD>(-1);
constexpr DWORD kInfinite = 0xFFFFFFFF;

struct SCARD_IO_REQUEST {
    unsigned long dwProtocol;
    unsigned long cbPciLength;
};

struct SCARD_READERSTATE {
    const char* szReader;
    void* pvUserData;
    DWORD dwCurrentState;
    DWORD dwEventState;
    DWORD cbAtr;
    unsigned char rgbAtr[kMaxAtrSize];
};

constexpr DWORD SCARD_SCOPE_USER = 0;
constexpr DWORD SCARD_SCOPE_TERMINAL = 1;
constexpr DWORD SCARD_SCOPE_SYSTEM = 2;

constexpr DWORD SCARD_SHARE_EXCLUSIVE = 1;
constexpr DWORD SCARD_SHARE_SHARED = 2;
constexpr DWORD SCARD_SHARE_DIRECT = 3;

constexpr DWORD SCARD_PROTOCOL_T0 = 1;
constexpr DWORD SCARD_PROTOCOL_T1 = 2;
constexpr DWORD SCARD_PROTOCOL_RAW = 4;

constexpr DWORD SCARD_LEAVE_CARD = 0;
constexpr DWORD SCARD_RESET_CARD = 1;
constexpr DWORD SCARD_UNPOWER_CARD = 2;
constexpr DWORD SCARD_EJECT_CARD = 3;

constexpr DWORD SCARD_STATE_UNAWARE = 0x0000;
constexpr DWORD SCARD_STATE_CHANGED = 0x0002;
constexpr DWORD SCARD_STATE_PRESENT = 0x0020;
constexpr DWORD SCARD_STATE_EXCLUSIVE = 0x0080;
constexpr DWORD SCARD_STATE_MUTE = 0x0200;

#ifndef SCARD_E_CANCELLED  // winerror.h has them as macros of the same values
constexpr uint32_t SCARD_E_CANCELLED = 0x80100002;
constexpr uint32_t SCARD_E_INSUFFICIENT_BUFFER = 0x80100008;
constexpr uint32_t SCARD_E_UNKNOWN_READER = 0x80100009;
constexpr uint32_t SCARD_W_REMOVED_CARD = 0x80100069;
#endif

using FnEstablishContext = LONG(LV_PCSC_CALL*)(DWORD, const void*, const void*, SCARDCONTEXT*);
using FnReleaseContext = LONG(LV_PCSC_CALL*)(SCARDCONTEXT);
using FnListReaders = LONG(LV_PCSC_CALL*)(SCARDCONTEXT, const char*, char*, DWORD*);
using FnListReaderGroups = LONG(LV_PCSC_CALL*)(SCARDCONTEXT, char*, DWORD*);
using FnFreeMemory = LONG(LV_PCSC_CALL*)(SCARDCONTEXT, const void*);
using FnConnect = LONG(LV_PCSC_CALL*)(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE*, DWORD*);
using FnReconnect = LONG(LV_PCSC_CALL*)(SCARDHANDLE, DWORD, DWORD, DWORD, DWORD*);
using FnDisconnect = LONG(LV_PCSC_CALL*)(SCARDHANDLE, DWORD);
using FnBeginTransaction = LONG(LV_PCSC_CALL*)(SCARDHANDLE);
using FnEndTransaction = LONG(LV_PCSC_CALL*)(SCARDHANDLE, DWORD);
using FnStatus = LONG(LV_PCSC_CALL*)(SCARDHANDLE, char*, DWORD*, DWORD*, DWORD*, unsigned char*, DWORD*);
using FnGetStatusChange = LONG(LV_PCSC_CALL*)(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD);
using FnCancel = LONG(LV_PCSC_CALL*)(SCARDCONTEXT);
using FnTransmit = LONG(LV_PCSC_CALL*)(SCARDHANDLE, const SCARD_IO_REQUEST*, const unsigned char*, DWORD,
                                       SCARD_IO_REQUEST*, unsigned char*, DWORD*);
using FnControl = LONG(LV_PCSC_CALL*)(SCARDHANDLE, DWORD, const void*, DWORD, void*, DWORD, DWORD*);
using FnGetAttrib = LONG(LV_PCSC_CALL*)(SCARDHANDLE, DWORD, unsigned char*, DWORD*);

}  // namespace pcsc
