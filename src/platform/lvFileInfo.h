// The facts of one local path that archives and uploads read before they
// send a file: size, kind, times and attribute bits.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "platform/LumvekFileTime.h"

class LogBase;

class lvFileInfo : public LumvekObject {
public:
    // Windows file-attribute values; the POSIX loader sets only kDirectory.
    enum : uint32_t {
        kReadOnly = 0x1,
        kHidden = 0x2,
        kDirectory = 0x10,
        kArchive = 0x20,
        kCompressed = 0x800,
        kEncrypted = 0x4000
    };

    lvFileInfo();
    static lvFileInfo* createNewObject();

    // Clears the facts of a load; the size, the further texts and the
    // further flag stay.
    void clearFileInfo();
    // Links are followed: a link is described by its target.
    bool loadFileInfoX(const char* path, LogBase* log);
    bool loadFileInfoUtf8(const char* path, LogBase* log);
    bool loadFileInfoAnsi(const char* path, LogBase* log);

    bool isReadOnly() const { return (m_attributes & kReadOnly) != 0; }
    bool isHidden() const { return (m_attributes & kHidden) != 0; }
    bool isArchive() const { return (m_attributes & kArchive) != 0; }
    bool isCompressed() const { return (m_attributes & kCompressed) != 0; }
    bool isEncrypted() const { return (m_attributes & kEncrypted) != 0; }
    void setIsDirectoryAttr();
    // The creation time for a directory, else the modification time, as DOS
    // date and time words in local time.
    void getLocalDOSDateTimeForZip(uint16_t& date, uint16_t& time, LogBase* log);

    bool m_notFound;
    // The path could be examined but not opened (the Windows build's in-use
    // and locked codes count too).
    bool m_openRefused;
    StringBuffer m_path;
    bool m_isDirectory;
    bool m_isSymbolicLink;
    uint64_t m_size;
    // Filled by the components that use them.
    StringBuffer m_text1;
    StringBuffer m_text2;
    StringBuffer m_text3;
    StringBuffer m_text4;
    uint32_t m_attributes;
    LumvekFileTime m_lastModified;
    LumvekFileTime m_created;
    LumvekFileTime m_lastAccess;
    // Set by directory-listing parsers of other components.
    bool m_listingFlag;
};
