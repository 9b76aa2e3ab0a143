// A small facade over one zip component for the code below the zip folder:
// in-memory items packed into an archive, or the items of one read back,
// with the caller's log and no public-layer lines or events. It reaches
// that code through ZipFacadeHook, which this folder registers.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "util/ZipFacadeHook.h"

class ClsZip;
class ZipEntryBase;

class BasicZip : public NonRefCountedObj, public LumvekCritSec, public ZipFacade {
public:
    // A facade with a new zip component; null when either cannot be made.
    static BasicZip* createNewObject();
    ~BasicZip() override;
    BasicZip(const BasicZip&) = delete;
    BasicZip& operator=(const BasicZip&) = delete;

    bool newZip(XString& path, LogBase& log) override;
    // Opened as the archive a later writeZip to the same path replaces
    // through a temporary file, so a failed write leaves it whole.
    bool openZip(XString& path, ProgressMonitor* pm, LogBase& log) override;
    bool openFromMemory(const unsigned char* bytes, uint32_t length, LogBase& log) override;
    bool appendData(XString& name, const unsigned char* bytes, uint32_t length, LogBase& log) override;
    bool writeZip(ProgressEvent* progress, LogBase& log) override;
    bool writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log) override;
    int get_NumEntries() override;
    bool isDirectoryEntry(int index) override;
    bool getEntryFilename(int index, XString& out) override;
    bool getEntrySizes(int index, int64_t& compressed, int64_t& uncompressed) override;
    bool inflateEntryToDb(int index, DataBuffer& out, ProgressMonitor* pm, LogBase& log) override;

private:
    explicit BasicZip(ClsZip* zip) : m_zip(zip) {}

    ZipEntryBase* entryAt(int index);

    ClsZip* m_zip;  // one reference held
};
