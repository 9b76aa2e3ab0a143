// Encoding modes: how byte results are written as text and read back.
//
// Components with an EncodingMode property inherit this state (beside
// ClsBase); components taking an encoding name make one on the stack. Mode
// ids share the number space of code pages (1 to 99), so the charset naming
// answers them with these names.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"

class DataBuffer;
class LogBase;

class _clsEncode {
public:
    _clsEncode();
    virtual ~_clsEncode() {}
    _clsEncode(const _clsEncode&) = delete;
    _clsEncode& operator=(const _clsEncode&) = delete;

    // ---- Mode names (clsEncode.cpp) ----
    // The name of a mode id; "base64" for an id without a mode of its own.
    static const char* encodingIdToName(int id);
    // The mode id of a name read leniently ('-' and spaces removed, case
    // ignored, most names by their beginning): 0 when nothing matches, 1
    // for a null name. style and upper get the unicode-escape settings
    // (else 0 and false).
    static int parseEncodingName(const char* name, int& style, bool& upper);
    static int parseEncodingName(const char* name);

    // ---- Settings ----
    // A name that no rule matches leaves the mode as it was.
    void put_EncodingMode(XString& name);
    void get_EncodingMode(XString& out) const;
    // Any id is stored; encoding in an id without a mode fails.
    void put_EncodingModeInt(int id) { m_encodingMode = id; }
    int get_EncodingModeInt() const { return m_encodingMode; }
    void put_UuMode(const StringBuffer& mode) { m_uuMode.setString(mode); }
    void put_UuMode(XString& mode) { m_uuMode.setString(mode.getUtf8()); }
    void get_UuMode(StringBuffer& out) const { out.setString(m_uuMode); }
    void get_UuMode(XString& out) const { out.setFromUtf8(m_uuMode.getString()); }
    void put_UuFilename(XString& name) { m_uuFilename.copyFromX(name); }
    void get_UuFilename(XString& out) const { out.copyFromX(m_uuFilename); }
    void put_QbCharset(XString& charset) { m_qbCharset.copyFromX(charset); }
    void get_QbCharset(XString& out) const { out.copyFromX(m_qbCharset); }
    void logEncodingMode(LogBase& log) const;

    // ---- Coding in the current mode (clsEncodeCoding.cpp) ----
    // Without append the text (or output) is emptied first; with it only
    // the new part is written. False for a mode without that direction.
    bool encodeBinary(const DataBuffer& bytes, XString& text, bool append, LogBase& log);
    // What a new object given put_EncodingMode(name) encodes, without the
    // object unless the mode reads its settings.
    static bool encodeBinary(XString& name, const DataBuffer& bytes, XString& text, bool append, LogBase& log);
    bool decodeBinary(XString& text, DataBuffer& bytes, bool append, LogBase& log);
    // Text to bytes in the mode id; the text may be trimmed in place.
    static bool decodeBinary(int id, StringBuffer& text, DataBuffer& bytes, bool append, LogBase& log);
    // The text as bytes in charset, encoded; the unicode-escape modes
    // escape the UTF-16 units instead.
    bool encodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log);
    // The encoded text decoded, and the bytes read as text in charset; on
    // failure out is untouched.
    bool decodeString(XString& encoded, XString& charset, bool append, XString& out, LogBase& log);

protected:
    // settings: the uu and Q/B-word settings, read only in those modes (may
    // be null otherwise).
    static bool encodeIn(int id, _clsEncode* settings, const DataBuffer& bytes, XString& text, bool append,
                         LogBase& log);

    int m_encodingMode;
    uint8_t m_escapeStyle;  // 0 plain, 1 curly, 2 plus, 3 htmlhex, 4 htmldec, 5 angle
    bool m_escapeUpper;
    StringBuffer m_uuMode;
    XString m_uuFilename;
    XString m_qbCharset;
};
