// Unpacks the archive behind a self-extracting executable into a
// directory, as the zip component's ExtractExe does: the start marker, the
// header, the arguments, the password check when the archive is encrypted,
// then one entry after another until the end record. Entries extracted
// before a failure stay on disk.
#pragma once

#include "platform/lvFileDataSource.h"
#include "windows/sfx/SimpleArchive.h"

class LogBase;
class ProgressMonitor;
class StringBuffer;
class XString;

class SfxExtractor {
public:
    // The marker, header and arguments of the archive behind exePath.
    bool open(XString& exePath, ProgressMonitor* pm, LogBase& log);
    bool getArg(const char* name, StringBuffer& value) const { return m_archive.getArg(name, value); }
    bool isEncrypted() const { return m_archive.isEncrypted(); }
    // The password check when encrypted, then every entry into directory.
    bool extractAll(XString& directory, const StringBuffer& password, ProgressMonitor* pm, LogBase& log);

    // password: the bytes the archive was sealed with (used only when it is
    // encrypted). With a monitor, "unzipBegin", "extractExe.Extracted",
    // "extractExe.DirCreated", "extractExe.Skipped" and "unzipEnd" are fired.
    static bool extractExe(XString& exePath, XString& directory, const StringBuffer& password, ProgressMonitor* pm,
                           LogBase& log);

private:
    _lvFileDataSource m_source;
    SimpleArchive m_archive;
};
