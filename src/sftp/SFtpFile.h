// One listed SFTP name: the internal entry a listing keeps (_lvSFtpFile)
// and the public entry object made from a copy of it (ClsSFtpFile).
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "sftp/SFtpFileAttr.h"

class ClsDateTime;
class LumvekSysTime;
class XString;

class _lvSFtpFile : public LumvekObject {
public:
    static _lvSFtpFile* createNewObject();
    void copyFromSFtpFile(const _lvSFtpFile& other);
    const char* nameUtf8() const { return m_name.m_str ? m_name.m_str : ""; }

    SFtpFileAttr m_attrs;
    Utf8StringOwner m_name;
};

class ClsSFtpFile : public ClsBase {
public:
    static constexpr int kClassNumber = 20;
    static ClsSFtpFile* createNewCls();
    ~ClsSFtpFile() override;

    void loadSFtpFile(const _lvSFtpFile& entry);
    const _lvSFtpFile& entry() const { return m_entry; }

    void get_Filename(XString& out);
    int64_t get_Size64();
    int get_Size32();
    void get_SizeStr(XString& out);
    bool get_IsReadOnly() { return attribBit(0x1); }
    bool get_IsSystem() { return attribBit(0x2); }
    bool get_IsHidden() { return attribBit(0x4); }
    bool get_IsCaseInsensitive() { return attribBit(0x8); }
    bool get_IsArchive() { return attribBit(0x10); }
    bool get_IsEncrypted() { return attribBit(0x20); }
    bool get_IsCompressed() { return attribBit(0x40); }
    bool get_IsSparse() { return attribBit(0x80); }
    bool get_IsAppendOnly() { return attribBit(0x100); }
    bool get_IsImmutable() { return attribBit(0x200); }
    bool get_IsSync() { return attribBit(0x400); }
    int get_Permissions();
    int get_Uid();
    int get_Gid();
    void get_Owner(XString& out);
    void get_Group(XString& out);
    bool get_IsRegular();
    bool get_IsDirectory();
    bool get_IsSymLink();
    void get_FileType(XString& out);
    // Local date-times of the entry's times.
    bool get_LastAccessTime(LumvekSysTime& out);
    bool get_CreateTime(LumvekSysTime& out);
    bool get_LastModifiedTime(LumvekSysTime& out);
    // The same local date-times as public records.
    void get_LastAccessTime(SYSTEMTIME& out) { timeRecord(kAccess, "LastAccessTime", out); }
    void get_CreateTime(SYSTEMTIME& out) { timeRecord(kCreate, "CreateTime", out); }
    void get_LastModifiedTime(SYSTEMTIME& out) { timeRecord(kModify, "LastModifiedTime", out); }
    // RFC 822 text of those local date-times.
    void get_LastAccessTimeStr(XString& out);
    void get_CreateTimeStr(XString& out);
    void get_LastModifiedTimeStr(XString& out);
    // New date-time objects the caller owns; null when none can be made.
    ClsDateTime* GetLastAccessDt();
    ClsDateTime* GetCreateDt();
    ClsDateTime* GetLastModifiedDt();

private:
    ClsSFtpFile();
    enum Which { kAccess, kCreate, kModify };
    bool attribBit(uint32_t bit);
    uint8_t fileType();
    bool localTime(Which which, LumvekSysTime& out, LogBase& log);
    bool timeMember(Which which, const char* name, LumvekSysTime& out);
    void timeText(Which which, const char* name, XString& out);
    void timeRecord(Which which, const char* name, SYSTEMTIME& out);
    ClsDateTime* timeObject(Which which, const char* name);

    _lvSFtpFile m_entry;
};
