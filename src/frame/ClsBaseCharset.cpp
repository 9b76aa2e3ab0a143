// The charset helpers of ClsBase: application text to bytes in a named
// charset and back.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "text/EncodingConvert.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"

namespace {

// Lower-cases name into out and strips a leading "bom:", which asks for the
// charset's byte-order mark. Answers whether it was there.
bool splitBomRequest(const char* name, StringBuffer& out) {
    out.append(name);
    out.toLowerCase();
    if (!out.beginsWith("bom:")) return false;
    out.removeChunk(0, 4);
    return true;
}

// ISO-8859-1 is written as its Windows superset, so that the bytes 0x80 to
// 0x9F of typographic quotes and dashes survive.
int outputCodePage(int codePage) { return codePage == 28591 ? 1252 : codePage; }

}  // namespace

bool ClsBase::xstringToDb(const char* charset, XString& text, DataBuffer& out, LogBase& log) {
    StringBuffer name;
    const bool bomRequested = splitBomRequest(charset, name);
    _lvCharset cs;
    cs.setByName(name.getString());
    const int choice = cs.getBomChoice();
    const bool withBom = choice != _lvCharset::kBomOmit && (bomRequested || choice == _lvCharset::kBomWrite);
    return xstringToDb_cp(cs.getCodePage(), withBom, text, out, log);
}

bool ClsBase::xstringToDb_cp(int codePage, bool withBom, XString& text, DataBuffer& out, LogBase& log) {
    out.clear();
    const bool ok =
        withBom ? text.getConvertedWithPreamble_cp(codePage, out) : text.getConverted_cp(outputCodePage(codePage), out);
    if (!ok && log.m_verboseLogging) {
        log.LogError("Warning: Character encoding conversion not completely successful.");
        log.LogDataLong("codePage", codePage);
        log.LogDataUint32("szUtf8", text.getSizeUtf8());
        log.LogDataUint32("outSize", out.getSize());
    }
    return ok;
}

bool ClsBase::prepInputString(_lvCharset& charset, XString& text, DataBuffer& out, bool withBom, bool adviseCharset,
                              bool leaveContextOnFailure, LogBase& log) {
    out.setSecure(true);
    text.setSecureX(true);
    const int choice = charset.getBomChoice();
    const int codePage = charset.getCodePage();
    const bool plain = choice == _lvCharset::kBomOmit || (!withBom && choice != _lvCharset::kBomWrite);
    const bool ok =
        plain ? text.getConverted_cp(outputCodePage(codePage), out) : text.getConvertedWithPreamble_cp(codePage, out);
    if (ok) return true;
    log.LogError("Character encoding conversion failed.");
    log.LogData("Charset", charset.getName());
    log.LogDataUint32("ConvertedToNumBytes", out.getSize());
    if (adviseCharset)
        log.LogInfo(
            "Set the Charset property to a charset that can represent every "
            "character of the text.");
    if (leaveContextOnFailure) {
        log.LogError("Failed.");
        log.LeaveContext();
    }
    return false;
}

bool ClsBase::prepInputString2(const char* charset, XString& text, DataBuffer& out, bool adviseCharset,
                               bool leaveContextOnFailure, LogBase& log) {
    StringBuffer name;
    const bool bomRequested = splitBomRequest(charset, name);
    _lvCharset cs;
    cs.setByName(name.getString());
    return prepInputString(cs, text, out, bomRequested, adviseCharset, leaveContextOnFailure, log);
}

bool ClsBase::dbToXString(const char* charset, const DataBuffer& bytes, XString& out, LogBase& log) {
    StringBuffer name;
    splitBomRequest(charset, name);
    _lvCharset cs;
    cs.setByName(name.getString());
    return dbToXString_cp(cs.getCodePage(), bytes, out, log);
}

bool ClsBase::dbToXString_cp(int codePage, const DataBuffer& bytes, XString& out, LogBase& log) {
    // Below 100 (but for EBCDIC 37) the number is an encoding mode: the
    // bytes are written as text in it instead of being read as characters.
    if (codePage >= 1 && codePage <= 99 && codePage != 37) {
        _clsEncode encoder;
        encoder.put_EncodingModeInt(codePage);
        return encoder.encodeBinary(bytes, out, true, log);
    }
    if (codePage == 65001) return out.appendUtf8N(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    DataBuffer utf8;
    EncodingConvert conv;
    conv.EncConvert(codePage, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
    return out.appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}
