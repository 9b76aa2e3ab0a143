// The base of the public classes with char* text: UTF-8 while the Utf8 flag
// is set, the process's ANSI code page otherwise. Holds one component and a
// ring of result strings, which are wiped when released.
#pragma once

#include <stdint.h>

#include "lumvek/LvObject.h"

class ClsBase;
class LvString;

class LV_EXPORT LvMultiByteBase : public LvObject {
public:
    static const uint32_t kValidWord = 0x81F0CA3B;

    ~LvMultiByteBase() override;
    LvMultiByteBase(const LvMultiByteBase&) = delete;
    LvMultiByteBase& operator=(const LvMultiByteBase&) = delete;

    bool get_Utf8();
    void put_Utf8(bool utf8);

    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool success);
    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);

    void LastErrorText(LvString& out);
    void LastErrorXml(LvString& out);
    void LastErrorHtml(LvString& out);
    const char* lastErrorText();
    const char* lastErrorXml();
    const char* lastErrorHtml();
    bool SaveLastError(const char* path);

    void get_DebugLogFilePath(LvString& out);
    const char* debugLogFilePath();
    void put_DebugLogFilePath(const char* path);

    void get_Version(LvString& out);
    const char* version();

    // As on the UTF-16 wrappers; the code 13 also turns four-byte UTF-8
    // output off for the whole process.
    void setLastErrorProgrammingLanguage(int code);

    void* getImpl() const;
    int nextIdx();
    // The ring string in UTF-8 or ANSI by the Utf8 flag; null for a null slot.
    const char* rtnMbString(LvString* s);
    // Deletes the ten result strings and restarts the ring.
    void clearResultStrings();

protected:
    LvMultiByteBase();
    void releaseImpl();

private:
    friend struct LvWrapperAccess;
    static const int kNumResults = 10;

    bool isValid() const { return m_mbMagic == kValidWord; }

    void* m_impl;
    ClsBase* m_base;
    bool m_utf8;
    int32_t m_resultIdx;
    LvString* m_resultString[kNumResults];
    uint32_t m_mbMagic;
};
