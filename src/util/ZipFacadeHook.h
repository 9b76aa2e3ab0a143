// A few in-memory items packed into a zip archive, or read from one, for
// the code below the zip folder (the email and MHT components). The zip
// folder registers the maker of its facade when the library loads; without
// one, making a facade fails with a logged reason.
#pragma once

#include <cstdint>
#include <memory>

class DataBuffer;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class XString;

// Entries are addressed by their index in the archive's entry list.
class ZipFacade {
public:
    virtual ~ZipFacade() {}

    // Closes the archive and sets the path writeZip writes to.
    virtual bool newZip(XString& path, LogBase& log) = 0;
    virtual bool openZip(XString& path, ProgressMonitor* pm, LogBase& log) = 0;
    // The bytes are copied.
    virtual bool openFromMemory(const unsigned char* bytes, uint32_t length, LogBase& log) = 0;
    // True when an entry was made.
    virtual bool appendData(XString& name, const unsigned char* bytes, uint32_t length, LogBase& log) = 0;
    virtual bool writeZip(ProgressEvent* progress, LogBase& log) = 0;
    // out holds only the archive afterwards.
    virtual bool writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log) = 0;
    virtual int get_NumEntries() = 0;
    // False for an index with no entry.
    virtual bool isDirectoryEntry(int index) = 0;
    virtual bool getEntryFilename(int index, XString& out) = 0;
    // The sizes the archive declares for the entry (inflating stops at the
    // uncompressed one); false for an index with no entry.
    virtual bool getEntrySizes(int index, int64_t& compressed, int64_t& uncompressed) = 0;
    virtual bool inflateEntryToDb(int index, DataBuffer& out, ProgressMonitor* pm, LogBase& log) = 0;
};

class ZipFacadeHook {
public:
    // A new facade over a new archive, or null (out of memory).
    using MakeFn = ZipFacade* (*)();

    static void registerMaker(MakeFn fn);
    // Null, with the reason logged, when no zip folder is linked in.
    static std::unique_ptr<ZipFacade> create(LogBase& log);
};
