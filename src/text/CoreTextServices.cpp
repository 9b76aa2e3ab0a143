// The conversions and coders that the core folder's string and buffer
// classes call through its service table, registered when the library
// loads.
#include "core/TextServices.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "text/CaseMapping.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/NamedEncodings.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "text/lvHtmlHelp.h"
#include "text/lvStrU.h"
#include "text/lvUrlEncode.h"
#include "text/lvUtf.h"

namespace {

// A converter is made for each call, so no error action, substitute bytes or loss flag carries
// over from an earlier conversion. lost may be null. When given, it is written on failure as well
// as on success, and it can be true beside a true result, because ill-formed input can be skipped
// or replaced without failing the call.
bool convert(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out, bool fourByteUtf8,
             bool* lost, LogBase& log) {
    EncodingConvert ec;
    ec.setAllow4ByteUtf8(fourByteUtf8);
    const bool ok = ec.EncConvert(fromCodePage, toCodePage, p, n, out, log);
    if (lost) *lost = ec.foundErrors();
    return ok;
}

bool convertWithPreamble(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                         LogBase& log) {
    EncodingConvert ec;
    return ec.EncConvertWithPreamble(fromCodePage, toCodePage, p, n, out, log);
}

// An unrecognized charset does not fail the call: ChConvert2p logs it and reads the bytes as
// UTF-8.
bool convertFromCharset(const char* charset, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                        LogBase& log) {
    EncodingConvert ec;
    return ec.ChConvert2p(charset, toCodePage, p, n, out, log);
}

// The count stays signed on purpose of the callee, which treats zero and negative counts as empty
// input: that succeeds and appends nothing.
bool convertFromAnsi(int toCodePage, const unsigned char* p, int n, DataBuffer& out, LogBase& log) {
    EncodingConvert ec;
    return ec.AnsiToMultiByte(toCodePage, p, n, out, log);
}

// codePage is written even when the name is unknown, so the result has to be looked at before the
// number is used.
bool charsetCodePage(const char* name, int& codePage) {
    _lvCharset cs;
    const bool known = cs.setByName(name);
    codePage = cs.getCodePage();
    return known;
}

int codePageOf(const _lvCharset& charset) { return charset.getCodePage(); }

const uint16_t* findUtf16NoCase(const uint16_t* text, unsigned count, const uint16_t* pattern, unsigned patternUnits) {
    return stristrU(text, count, pattern, patternUnits);
}

int encodingId(const char* name) { return _clsEncode::parseEncodingName(name); }

bool encodeById(int id, const DataBuffer& bytes, XString& text, bool append, LogBase& log) {
    _clsEncode encoder;
    // The id has to be set first, since encodeBinary takes no encoding argument of its own.
    encoder.put_EncodingModeInt(id);
    return encoder.encodeBinary(bytes, text, append, log);
}

bool decodeXStringById(int id, XString& text, DataBuffer& bytes, bool append, LogBase& log) {
    _clsEncode decoder;
    decoder.put_EncodingModeInt(id);
    return decoder.decodeBinary(text, bytes, append, log);
}

bool encodeQuotedPrintable(const void* p, unsigned n, StringBuffer& out) {
    return ContentCoding().encodeQuotedPrintable(p, n, out);
}

bool decodeQuotedPrintable(const char* text, unsigned n, DataBuffer& out) {
    return ContentCoding().decodeQuotedPrintable(text, n, out);
}

// The initializers are positional, so their order must be that of the members of lvTextServices.
// Two swapped entries of the same type would still compile and send callers to the wrong coder.
const lvTextServices kServices = {
    &convert,
    &convertWithPreamble,
    &convertFromCharset,
    &convertFromAnsi,
    &charsetCodePage,
    &codePageOf,
    &CharsetNaming::GetCodePage,
    &CharsetNaming::CharsetValid_p,
    &CaseMapping::upperToLower,
    &CaseMapping::lowerToUpper,
    _lvUtf::trailingBytesForUTF8,
    &_lvUtf::decodeSequence,
    &_lvUtf::isValidUtf8,
    &_lvUtf::ensureModifiedUtf8,
    &_lvUtf::narrowAscii,
    &_lvUtf::utf16Units,
    &findUtf16NoCase,
    &encodingId,
    &lvnamedenc::encodeNamed,
    &lvnamedenc::appendDecoded,
    &encodeById,
    &_clsEncode::decodeBinary,
    &decodeXStringById,
    &ContentCoding::encodeBase64_noCrLf,
    &ContentCoding::decodeBase64ToDb,
    &encodeQuotedPrintable,
    &decodeQuotedPrintable,
    &ContentCoding::QB_DecodeToUtf8,
    &_lvUrlEncode::urlEncode,
    &_lvUrlEncode::urlEncodeSb,
    &_lvUrlEncode::urlDecode,
    &_lvHtmlHelp::DecodeEntities,
};

// The comma expression registers the table during static initialization and leaves true as the
// value. The language fixes no order between translation units, so a static constructor elsewhere
// cannot count on the table being registered yet.
[[maybe_unused]] const bool g_registered = (lvtext::registerServices(&kServices), true);

}  // namespace
