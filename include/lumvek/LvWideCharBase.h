// The base of the public classes with wchar_t text (UTF-32 on Linux).
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "lumvek/LvObject.h"

class ClsBase;
class LvString;

class LV_EXPORT LvWideCharBase : public LvObject {
public:
    ~LvWideCharBase() override;
    LvWideCharBase(const LvWideCharBase&) = delete;
    LvWideCharBase& operator=(const LvWideCharBase&) = delete;

    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool success);
    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);

    void LastErrorText(LvString& out);
    void LastErrorXml(LvString& out);
    void LastErrorHtml(LvString& out);
    const wchar_t* lastErrorText();
    const wchar_t* lastErrorXml();
    const wchar_t* lastErrorHtml();
    bool SaveLastError(const wchar_t* path);

    void get_DebugLogFilePath(LvString& out);
    const wchar_t* debugLogFilePath();
    void put_DebugLogFilePath(const wchar_t* path);

    void get_Version(LvString& out);
    const wchar_t* version();

    // As on the UTF-16 wrappers; the code 13 also turns four-byte UTF-8
    // output off for the whole process.
    void setLastErrorProgrammingLanguage(int code);

    void* getImpl() const { return m_impl; }
    int nextIdx();
    const wchar_t* rtnWideString(LvString* s);

protected:
    LvWideCharBase();
    void releaseImpl();

private:
    friend struct LvWrapperAccess;
    static const int kNumResults = 10;

    void* m_impl;
    ClsBase* m_base;
    int32_t m_resultIdx;
    LvString* m_resultString[kNumResults];
};
