// Unpacks the archive behind a self-extracting executable into a
// directory, as the zip component's ExtractExe does: the start marker, the
// header, the arguments, the password check when the archive is encrypted,
// then one entry after another until the end record. Entries extracted
// before a failure stay on disk.
#pragma once

class LogBase;
class ProgressMonitor;
class StringBuffer;
class XString;

class SfxExtractor {
public:
    // password: the bytes the archive was sealed with (used only when it is
    // encrypted). With a monitor, "unzipBegin", "extractExe.Extracted",
    // "extractExe.DirCreated", "extractExe.Skipped" and "unzipEnd" are fired.
    static bool extractExe(XString& exePath, XString& directory, const StringBuffer& password, ProgressMonitor* pm,
                           LogBase& log);
};
