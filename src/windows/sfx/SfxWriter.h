// Writes a self-extracting executable: the runtime stub with its version
// strings customised, then the archive stream (marker, header, the
// configuration as the "xmlConfig" argument, the password check, the
// entries the caller appends, the end record).
#pragma once

#include <functional>

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class SfxConfig;
class SimpleArchive;
class XString;
class _lvOutput;

class SfxWriter {
public:
    struct Encryption {
        bool enabled = false;
        int keyBits = 128;  // 0 counts as 128
        StringBuffer passwordUtf8;
    };
    // Appends every entry; false stops the write.
    using Entries = std::function<bool(SimpleArchive&, ProgressMonitor*, LogBase&)>;

    // The stub is customised in place. "VersionCreatedBy" is set first.
    static bool write(DataBuffer& stub, SfxConfig& config, const Encryption& encryption, const Entries& entries,
                      _lvOutput& out, ProgressMonitor* pm, LogBase& log);
    // The same into a new file beside path that then replaces it: on any
    // failure the old file stays and the new one is removed.
    static bool writeFile(XString& path, DataBuffer& stub, SfxConfig& config, const Encryption& encryption,
                          const Entries& entries, ProgressMonitor* pm, LogBase& log);
};
