// The base of every UTF-16 component wrapper: the component it holds a
// reference to, the members every component offers, and the ring of result
// strings behind the lower-case members.
//
// Text arguments are NUL-terminated UTF-16 in the machine's byte order; a null
// text counts as empty. A pointer returned by a lower-case member stays valid
// until nine further such results have been taken from the same wrapper, or
// until the wrapper is destroyed.
#pragma once

#include <stdint.h>

#include "lumvek/LvObject.h"

class ClsBase;
class LvString;

class LV_EXPORT LvUtf16Base : public LvObject {
public:
    ~LvUtf16Base() override;
    LvUtf16Base(const LvUtf16Base&) = delete;
    LvUtf16Base& operator=(const LvUtf16Base&) = delete;

    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool success);
    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);

    // The log of the last call; "m_base is NULL." is appended instead when
    // the wrapper has no component.
    void LastErrorText(LvString& out);
    void LastErrorXml(LvString& out);
    void LastErrorHtml(LvString& out);
    const uint16_t* lastErrorText();
    const uint16_t* lastErrorXml();
    const uint16_t* lastErrorHtml();
    // Writes the log as XML (LF line ends, UTF-8).
    bool SaveLastError(const uint16_t* path);

    // Every later log entry is appended to this file; an empty path stops it.
    void get_DebugLogFilePath(LvString& out);
    const uint16_t* debugLogFilePath();
    void put_DebugLogFilePath(const uint16_t* path);

    void get_Version(LvString& out);
    const uint16_t* version();

    // Declares the application's language binding for the whole process; it
    // is named in every log and sets the line ends of LastErrorText.
    void setLastErrorProgrammingLanguage(int code);

    // Releases connections, files and large trees now; the object stays
    // usable.
    void dispose();

    // The component (internal).
    void* getImpl() const { return m_impl; }
    // Advances the result ring and answers the slot to use.
    int nextIdx();
    // The UTF-16 text of a ring string; null for a null slot.
    const uint16_t* rtnUtf16(LvString* s);

protected:
    LvUtf16Base();
    // Drops the reference to the component; the wrapper then has none.
    void releaseImpl();

private:
    friend struct LvWrapperAccess;
    static const int kNumResults = 10;

    void* m_impl;       // the component as its own class
    ClsBase* m_base;    // the same component's base part
    int32_t m_resultIdx;
    LvString* m_resultString[kNumResults];  // owned; null until first used
};
