// The attributes of one remote file as SFTP carries them (the ATTRS
// structure of protocol versions 3 to 6), with the wire forms of each
// version and the time conversions the listings and the component use.
// Values that exist only from version 4 on live in SFtpFileAttr4, made on
// first need.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;
class LumvekFileTime;
class LumvekSysTime;
class XString;

namespace sftpattr {
// Bits of the flags word.
enum : uint32_t {
    kSize = 0x1,
    kUidGid = 0x2,
    kPermissions = 0x4,
    kAcModTime = 0x8,  // version 3; ACCESSTIME from version 4 on
    kAccessTime = 0x8,
    kCreateTime = 0x10,
    kModifyTime = 0x20,
    kAcl = 0x40,
    kOwnerGroup = 0x80,
    kSubsecondTimes = 0x100,
    kBits = 0x200,
    kAllocationSize = 0x400,
    kTextHint = 0x800,
    kMimeType = 0x1000,
    kLinkCount = 0x2000,
    kUntranslatedName = 0x4000,
    kCtime = 0x8000,
    kExtended = 0x80000000u,
};
// File type codes.
enum : uint8_t {
    kRegular = 1,
    kDirectory = 2,
    kSymlink = 3,
    kSpecial = 4,
    kUnknown = 5,
    kSocket = 6,
    kCharDevice = 7,
    kBlockDevice = 8,
    kFifo = 9,
};
// Longest string field and most extended pairs a record may carry.
constexpr uint32_t kMaxString = 65000;
constexpr uint32_t kMaxExtendedPairs = 400;
}  // namespace sftpattr

class SFtpFileAttr4 {
public:
    static SFtpFileAttr4* createNewObject();
    virtual ~SFtpFileAttr4() {}
    void copyAttrs4(const SFtpFileAttr4& src);

    DataBuffer m_acl;
    DataBuffer m_owner;
    DataBuffer m_group;
    DataBuffer m_mimeType;
    DataBuffer m_untranslatedName;
    int64_t m_atime = 0;
    uint32_t m_atimeNsec = 0;
    int64_t m_createTime = 0;
    uint32_t m_createTimeNsec = 0;
    int64_t m_mtime = 0;
    uint32_t m_mtimeNsec = 0;
    int64_t m_attrTime = 0;
    uint32_t m_attrTimeNsec = 0;
    uint32_t m_attribBits = 0;
    uint32_t m_attribBitsValid = 0;
    uint8_t m_textHint = 0;
    uint32_t m_linkCount = 0;
    uint64_t m_allocSize = 0;
};

class SFtpFileAttr : public NonRefCountedObj {
public:
    SFtpFileAttr() {}
    ~SFtpFileAttr() override;
    SFtpFileAttr(const SFtpFileAttr&) = delete;
    SFtpFileAttr& operator=(const SFtpFileAttr&) = delete;
    static SFtpFileAttr* createNewObject();

    // Makes the version-4 part when missing; false only out of memory.
    bool checkCreateAttr4();
    const SFtpFileAttr4* attr4() const { return m_attr4; }

    // ---- wire forms: below 4 the version 3 form, 5 the version 5 form,
    // 4 the version 4 form, anything else the version 6 form ----
    void packFileAttr(uint32_t version, DataBuffer& out, LogBase& log);
    void packFileAttr_v3(DataBuffer& out, LogBase& log);
    void packFileAttr_v4(DataBuffer& out, LogBase& log);
    void packFileAttr_v5(DataBuffer& out, LogBase& log);
    void packFileAttr_v6(DataBuffer& out, LogBase& log);
    void packExtendedAttrs(DataBuffer& out, LogBase& log);
    // Reads from index on and leaves it past what was read. A field that
    // cannot be read (the bytes end, a string is too long) fails the read;
    // the fields before it stay.
    bool unpackFileAttr(uint32_t version, uint32_t& index, const DataBuffer& in, LogBase& log);
    bool unpackFileAttr_v3(uint32_t& index, const DataBuffer& in, LogBase& log);
    bool unpackFileAttr_v4(uint32_t& index, const DataBuffer& in, LogBase& log);
    bool unpackFileAttr_v5(uint32_t& index, const DataBuffer& in, LogBase& log);
    bool unpackFileAttr_v6(uint32_t& index, const DataBuffer& in, LogBase& log);
    bool parseExtendedAttrs(const DataBuffer& in, uint32_t& index, LogBase& log);
    // Version 3 also derives the type from the mode bits.
    bool parsePermissions(int version, const DataBuffer& in, uint32_t& index, LogBase& log);

    // Everything but the path.
    void copyAttrs(const SFtpFileAttr& src);

    // ---- the version-4 part's values; 0 or empty without it ----
    int64_t get_atime() const { return m_attr4 ? m_attr4->m_atime : 0; }
    int64_t get_createTime() const { return m_attr4 ? m_attr4->m_createTime : 0; }
    int64_t get_mtime() const { return m_attr4 ? m_attr4->m_mtime : 0; }
    int64_t get_attrTime() const { return m_attr4 ? m_attr4->m_attrTime : 0; }
    uint32_t get_atimeNsec() const { return m_attr4 ? m_attr4->m_atimeNsec : 0; }
    uint32_t get_createTimeNsec() const { return m_attr4 ? m_attr4->m_createTimeNsec : 0; }
    uint32_t get_mtimeNsec() const { return m_attr4 ? m_attr4->m_mtimeNsec : 0; }
    uint32_t get_attrTimeNsec() const { return m_attr4 ? m_attr4->m_attrTimeNsec : 0; }
    uint32_t get_attribBits() const { return m_attr4 ? m_attr4->m_attribBits : 0; }
    uint32_t get_attribBitsValid() const { return m_attr4 ? m_attr4->m_attribBitsValid : 0; }
    uint8_t get_textHint() const { return m_attr4 ? m_attr4->m_textHint : 0; }
    uint32_t get_linkCount() const { return m_attr4 ? m_attr4->m_linkCount : 0; }
    uint64_t get_allocSize() const { return m_attr4 ? m_attr4->m_allocSize : 0; }
    void getOwner(XString& out) const;
    void getGroup(XString& out) const;
    // These setters leave the flags word alone: whoever fills a record for
    // a request sets the flags of what it filled.
    void setOwner(const char* utf8);
    void setGroup(const char* utf8);
    // Decimal text (trimmed, up to 15 digits checked); empty gives 0.
    bool setOwner_v3(const char* text, LogBase& log);
    bool setGroup_v3(const char* text, LogBase& log);
    // flagBit 8 sets the access time, 16 the create time, 32 the modify
    // time, from the instant the value names (local values are converted).
    void setFromSysTime(int flagBit, const LumvekSysTime& when);

    // ---- times ----
    // The GMT date-time of protocol seconds (whole seconds, all 64 bits).
    static void getSysTimeUTC(int64_t seconds, uint32_t nsec, LumvekSysTime& out);
    // Version 3 seconds are unsigned.
    static void getSysTimeUTC32(uint32_t seconds, LumvekSysTime& out);
    static void fromFileTime(const LumvekFileTime& when, int64_t& seconds, uint32_t& nsec);
    // The 64-bit time, else the 32-bit one, else now (false).
    bool get_LastAccessTime(LumvekSysTime& out) const;
    bool get_CreateTime(LumvekSysTime& out) const;
    bool get_LastModifiedTime(LumvekSysTime& out) const;

    bool m_isHandle = false;
    bool m_hasSize = false;
    uint8_t m_type = 0;
    uint32_t m_validFlags = 0;
    uint64_t m_size = 0;
    uint32_t m_uid = 0;
    uint32_t m_gid = 0;
    uint32_t m_permissions = 0;
    uint32_t m_atime32 = 0;
    uint32_t m_mtime32 = 0;
    uint32_t m_createTime32 = 0;
    // Parallel lists, both present or both absent.
    ExtPtrArraySb* m_extAttrNames = nullptr;
    ExtPtrArraySb* m_extAttrData = nullptr;
    // The path or handle text the record was fetched for.
    StringBuffer m_path;

private:
    void packV4Common(bool withBits, DataBuffer& out);
    bool unpackV4Common(bool withBits, uint32_t& index, const DataBuffer& in, LogBase& log);
    bool setIdV3(const char* text, uint32_t& target, const char* what, LogBase& log);
    void dropExtended();
    static bool bestTime(int64_t t64, uint32_t t32, LumvekSysTime& out);

    SFtpFileAttr4* m_attr4 = nullptr;
};
