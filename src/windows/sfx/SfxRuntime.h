// The runtime stub program that WriteExe puts in front of the archive. The
// Windows build carries it raw-deflated (stub/, built before the library).
#pragma once

class DataBuffer;
class LogBase;

class SfxRuntime {
public:
    // The stub's bytes; false, logged, when this build carries none.
    static bool load(DataBuffer& out, LogBase& log);

#ifdef _WIN32
    static const unsigned char kDeflated[];
    static const unsigned kDeflatedSize;
#endif
};
