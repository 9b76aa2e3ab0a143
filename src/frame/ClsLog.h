// The log component: the application builds the library's structured log
// for its own use and reads it back as LastErrorText, LastErrorXml and
// LastErrorHtml. No method opens a method frame, so entries accumulate
// across calls until Clear.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class DataBuffer;
class XString;

class ClsLog : public ClsBase {
public:
    // Null when memory runs out.
    static ClsLog* createNewCls();
    ~ClsLog() override;

    void dotNetDispose() override;

    // The tag becomes the root context's name and the log is emptied.
    void Clear(XString& initialTag);
    void EnterContext(XString& tag);
    void LeaveContext();
    void LogError(XString& message);
    void LogInfo(XString& message);
    void LogData(XString& tag, XString& message);
    // The message cut to its first maxNumBytes bytes of UTF-8, "..." added.
    void LogDataMax(XString& tag, XString& message, int maxNumBytes);
    void LogInt(XString& tag, int value);
    void LogInt64(XString& tag, int64_t value);
    // Upper-case hex without separators; "(empty)" for no bytes.
    void LogDataHex(XString& tag, DataBuffer& data);
    void LogDataHex2(XString& tag, DataBuffer& data);
    // Base64 on one line.
    void LogDataBase64(XString& tag, DataBuffer& data);
    void LogDataBase64_2(XString& tag, DataBuffer& data);
    // The digest in upper-case hex; an unknown algorithm name means SHA-1.
    void LogHash2(XString& tag, XString& hashAlg, DataBuffer& data);
    // The current date and time in RFC 822 form, UTC when gmt.
    void LogDateTime(XString& tag, bool gmt);
    // The current UTC time of day as 9:05:07.042.
    void LogTimestamp(XString& tag);

private:
    ClsLog() {}
};
