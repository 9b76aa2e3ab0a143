// Log lines shared by the file system layer's files.
#pragma once

#include <cstdint>

class LogBase;

namespace fslog {

// Nothing for a null log.
void error(LogBase* log, const char* text);
void osError(LogBase* log);
// A path that was not found: its bytes quoted-printable ("pathQP"), after
// the process code pages when it is not 7-bit (a name stored in another
// code page is the usual cause).
void notFoundPath(LogBase* log, const char* path);

}  // namespace fslog
