// The process-wide PC/SC client library and the helpers every smart-card
// operation shares: opening it, finding its functions, naming and
// explaining its result codes, and reading what it hands back (the reader
// multi-string and the reader-state bits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pkcs11/PcscTypes.h"

class LogBase;
class StringBuffer;
class _lvStringTable;

namespace pcsclib {

// Opens the library once per process: the configured path first (a bare
// name goes to the loader's own search), then the system's usual places.
// Once open it stays open; later paths are ignored. False (logged) when
// none opens.
bool openLibrary(const char* configuredPath, LogBase& log);
bool isOpen();
// The function of that name, or with the "A" suffix when alsoA and the
// plain name is absent; null when the library is not open or lacks both.
void* findFunction(const char* name, bool alsoA);

// pcsc-lite's name of a result code; other codes as upper-case hex.
void resultName(uint32_t code, StringBuffer& out);
// "PcscErrorCode" and, for the codes that have one, an explanation.
void logResult(uint32_t code, LogBase& log);
// The data entry "PcscErrorCode" alone.
void logResultCode(uint32_t code, LogBase& log);

// Walks a multi-string of at most n bytes (names ended by a zero byte, the
// list by an empty name or the end of the buffer) and appends each name
// to out. False when a name runs past n without its zero byte or memory
// runs out; the names before it stay.
bool splitMultiString(const char* buf, size_t n, _lvStringTable& out);
// The names of the set reader-state bits, comma-separated; "unaware" when
// none is set.
void readerStateText(pcsc::DWORD state, StringBuffer& out);
// The record's ATR in upper-case hexadecimal; a length past the record's
// buffer is capped at it.
void readerStateAtr(const pcsc::SCARD_READERSTATE& state, StringBuffer& out);

}  // namespace pcsclib
