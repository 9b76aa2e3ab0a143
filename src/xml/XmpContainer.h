// The XMP packets of one JPEG or TIFF image: loaded from a file or from
// bytes, each kept as text until its XML document is asked for, appended
// or marked removed, and written back with every packet re-rendered inside
// its own xpacket wrapper. The TIFF header test decides TIFF whatever the
// name says; otherwise the file name or type word chooses.
//
// No lock of its own: the XMP component's lock covers every call.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

class ClsXml;
class LogBase;
class _lvDataSource;
class _lvXmpItem;

class XmpContainer {
public:
    XmpContainer();
    virtual ~XmpContainer();
    XmpContainer(const XmpContainer&) = delete;
    XmpContainer& operator=(const XmpContainer&) = delete;

    bool loadFileUtf8(const char* path, LogBase& log);
    // type: "jpg", "jpeg", "tif" or "tiff" (trimmed, any case).
    bool loadDataBuffer(const DataBuffer& bytes, const char* type, LogBase& log);
    // The whole output is built first and then written to a temporary file
    // beside path and renamed over it, so a failure never leaves a damaged
    // file and path may be the source itself.
    bool writeFileAndClose(const char* path, LogBase& log);
    // Replaces out; after a success the kept bytes become out, so the next
    // write starts from this output.
    bool writeDataBuffer(DataBuffer& out, LogBase& log);

    int get_NumXmp() const { return m_items.getSize(); }
    // Takes over item; null is ignored.
    void appendXmpItem(_lvXmpItem* item, LogBase& log);
    bool markRemoved(int index, LogBase& log);
    void markAllRemoved(LogBase& log);
    // A new handle on the root of the item's document, built on first use;
    // null for a bad index or a packet without root tags.
    ClsXml* getXmlObj(int index, LogBase& log);

    // The TIFF header test on bytes, on the first bytes of a source, or on
    // the start of a file.
    static bool isTiffDb(const DataBuffer& bytes, LogBase& log);
    static bool isTiffSrc(_lvDataSource& src, LogBase& log);
    static bool isTiffFile(const char* path, LogBase& log);

private:
    void reset();
    // The output of the source bytes for the kind chosen by name, appended
    // to out; false without a message when the kind is unknown.
    bool writeFrom(const DataBuffer& source, const StringBuffer& name, bool endsWith, DataBuffer& out, LogBase& log);
    bool loadBytes(const DataBuffer& bytes, bool tiff, bool jpeg, LogBase& log);

    bool m_fromFile;
    StringBuffer m_sourceName;
    DataBuffer m_keptBytes;
    ExtPtrArray m_items;
};
