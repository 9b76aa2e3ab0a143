// The runtime stub program that WriteExe puts in front of the archive.
#pragma once

class DataBuffer;
class LogBase;

class SfxRuntime {
public:
    // The stub's bytes; false, logged, when this build carries none.
    static bool load(DataBuffer& out, LogBase& log);
};
