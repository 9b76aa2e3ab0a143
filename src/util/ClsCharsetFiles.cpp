// The charset component's file, HTML and entity members and its checks.
#include <memory>

#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"
#include "text/lvCharset.h"
#include "util/ByteOrderMark.h"
#include "util/ClsCharset.h"

namespace {

constexpr int kUtf8CodePage = 65001;
// Target of VerifyData and VerifyFile, which decode into UTF-16 only to learn whether errors occur
// and then drop the result.
constexpr int kUtf16LeCodePage = 1200;
// Files up to this size are converted in memory and recorded.
constexpr int64_t kLargestWholeFile = 9999999;
// Bytes asked for in each read of streamConvert. If the reads come back full, a file of 10,000,000
// bytes takes 78 pieces of 128,000 and a last one of 16,000.
constexpr uint32_t kStreamPiece = 128000;
constexpr unsigned kHexSampleBytes = 16;

// Works in place and keeps the length, so a caller that must leave its input alone has to pass a
// copy, as GetHtmlCharset does.
void zerosToSpaces(DataBuffer& data) {
    unsigned char* p = data.getData2();
    const unsigned n = data.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == 0) p[i] = ' ';
    }
}

// Passes the length along because the bytes need not end in a zero, and converts nothing. Old text
// is cleared first, which lets HtmlEntityDecodeFile use one buffer for the raw and then the UTF-8
// text.
void textOfBytes(const DataBuffer& bytes, StringBuffer& out) {
    out.clear();
    out.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
}

// An empty mark has size zero, so then only the body is written. The failure is logged here, and
// callers just pass the result on.
bool writeWithMark(XString& path, const DataBuffer& mark, const DataBuffer& body, LogBase& log) {
    if (FileSys::writeFileWithHeaderX(path, mark.getData2(), mark.getSize(), body.getData2(), body.getSize(), log))
        return true;
    log.LogError("Failed to write output file");
    return false;
}

}  // namespace

// ---- file conversion ----

bool ClsCharset::ConvertFile(XString& inPath, XString& outPath) {
    // The lock is declared before the log context, so it is released last and the context closes
    // while the object is still held. convertFileWith takes no lock itself and relies on the
    // caller's.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertFile");
    const bool ok = convertFileWith(inPath, outPath, true);
    logSuccessFailure(ok);
    return ok;
}

// Differs from ConvertFile only in the false passed on, which leaves the mark empty for both the
// in-memory and the streaming path.
bool ClsCharset::ConvertFileNoPreamble(XString& inPath, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertFileNoPreamble");
    const bool ok = convertFileWith(inPath, outPath, false);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::convertFileWith(XString& inPath, XString& outPath, bool withMark) {
    m_log.LogDataLong("FromCodePage", m_fromCodePage);
    m_log.LogDataLong("ToCodePage", m_toCodePage);
    bool sizeOk = false;
    // The size picks the path below, and a failure here ends the call before the output file is
    // touched.
    const int64_t size = FileSys::fileSizeX_64(inPath, &m_log, sizeOk);
    if (!sizeOk) {
        m_log.LogError("Failed to get file size.");
        return false;
    }
    m_log.LogDataInt64("FileSize", size);
    DataBuffer mark;
    if (withMark) ByteOrderMark::append(m_toCodePage, mark);
    // A file of 9,999,999 bytes is still loaded whole; one byte more is streamed. That path
    // returns before recordInput, so the kept input and output stay those of an earlier call.
    if (size > kLargestWholeFile) return streamConvert(inPath, outPath, mark);

    DataBuffer in;
    if (!DataBufferFile::loadFileX(in, inPath, m_log)) {
        m_log.LogError("Failed to load input file");
        return false;
    }
    recordInput(in);
    EncodingConvert ec;
    setupConverter(ec);
    DataBuffer out;
    // A false result is only logged. The output is still recorded and written, and the method's
    // result comes from the write alone.
    if (!ec.EncConvert(m_fromCodePage, m_toCodePage, in.getData2(), in.getSize(), out, m_log)) {
        m_log.LogDataSb("from_charset", m_fromName);
        m_log.LogDataSb("to_charset", m_toName);
        m_log.LogDataX("filename", inPath);
        m_log.LogError("Non-convertable characters may have been dropped or substituted (2)");
    }
    // Recorded without the mark, so the kept output can be shorter than the file, by 3 bytes when
    // a UTF-8 mark is written.
    recordOutput(out);
    return writeWithMark(outPath, mark, out, m_log);
}

// Each piece is converted by itself, so a character split between two
// pieces is not rejoined; memory stays bounded by the piece size.
bool ClsCharset::streamConvert(XString& inPath, XString& outPath, const DataBuffer& mark) {
    m_log.LogError("Streaming file...");
    int openError = 0;
    std::unique_ptr<LumvekHandle> in(FileSys::openForReadOnly(inPath, 0, openError, &m_log));
    if (!in) {
        m_log.LogError("Failed to open input file");
        return false;
    }
    // Opened only once the input is open, so a missing input does not create or alter an output
    // file.
    std::unique_ptr<LumvekHandle> out(FileSys::openForWriteOnly(outPath, 0, openError, &m_log));
    if (!out) {
        m_log.LogError("Failed to create output file");
        return false;
    }
    if (mark.getSize() && !FileSys::WriteBytes(*out, mark.getData2(), mark.getSize(), m_log)) return false;
    EncodingConvert ec;
    setupConverter(ec);
    // Takes the converter's messages, which could otherwise repeat for piece after piece. The
    // conversion result is not tested either, so characters that cannot be converted do not stop
    // the copy.
    LogNull quiet;
    DataBuffer piece, converted;
    for (;;) {
        // A false return is a read error and fails the call, while an empty piece is the normal
        // end of the input.
        if (!FileSys::ReadBytes(*in, kStreamPiece, piece, m_log)) {
            m_log.LogError("Failed to read complete file");
            return false;
        }
        if (piece.getSize() == 0) break;
        converted.clear();
        ec.EncConvert(m_fromCodePage, m_toCodePage, piece.getData2(), piece.getSize(), converted, quiet);
        if (converted.getSize() && !FileSys::WriteBytes(*out, converted.getData2(), converted.getSize(), m_log))
            return false;
    }
    // Closed explicitly so that a failure at this point becomes the result; the earlier returns
    // leave closing to the unique_ptr.
    return out->closeHandleChecked(&m_log);
}

// ---- HTML conversion ----

bool ClsCharset::ConvertHtml(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertHtml");
    // convertHtml rewrites the buffer it is given, so it works on a copy and the caller's input
    // stays as it was.
    DataBuffer html;
    html.append(in);
    // Applied without asking fromCallsForAltZero, unlike in HtmlEntityDecode. Bytes 3C 00 70 00
    // become 3C 70, while 3C 00 70 01 stay unchanged because one odd position is not zero. The
    // recorded input is the reduced form.
    applyAltZero(html);
    m_log.LogDataSb("toCharset", m_toName);
    recordInput(html);
    StringBuffer source;
    _lvHtmlHelp::convertHtml(html, m_toName.getString(), m_fromName.getString(), source, m_log);
    out.clear();
    out.append(html);
    recordOutput(out);
    logSuccessFailure(true);
    return true;
}

bool ClsCharset::ConvertHtmlFile(XString& inPath, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertHtmlFile");
    m_log.LogDataX("inFilename", inPath);
    m_log.LogDataX("outFilename", outPath);
    DataBuffer html;
    bool ok = DataBufferFile::loadFileX(html, inPath, m_log);
    if (!ok) {
        m_log.LogError("Failed to load input file");
    } else if (html.getSize() == 0) {
        // An empty file counts as a failure: nothing is recorded and no output file is written.
        m_log.LogError("HTML file is empty.");
        m_log.LogDataX("html_file", inPath);
        ok = false;
    } else {
        applyAltZero(html);
        recordInput(html);
        m_log.LogDataSb("toCharset", m_toName);
        StringBuffer source;
        _lvHtmlHelp::convertHtml(html, m_toName.getString(), m_fromName.getString(), source, m_log);
        m_log.LogDataSb("fromCharset", source);
        // The buffer now holds the converted page. Recording it before the write keeps it
        // available for diagnosis even when the write fails.
        recordOutput(html);
        ok = FileSys::writeFileX(outPath, html.getData2(), html.getSize(), m_log);
        if (!ok) {
            m_log.LogDataX("filename", outPath);
            m_log.LogError("Failed to write output file");
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::GetHtmlCharset(DataBuffer& html, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHtmlCharset");
    out.clear();
    DataBuffer copy;
    copy.append(html);
    // HTML held in a 16-bit form becomes searchable as 8-bit text.
    zerosToSpaces(copy);
    StringBuffer text, charset;
    textOfBytes(copy, text);
    _lvHtmlHelp::getCharset(text, charset, &m_log);
    out.setFromSbUtf8(charset);
    // False means that no charset name was found, and out is then empty.
    return charset.getSize() != 0;
}

bool ClsCharset::GetHtmlFileCharset(XString& path, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHtmlFileCharset");
    out.clear();
    DataBuffer html;
    if (!DataBufferFile::loadFileX(html, path, m_log)) {
        m_log.LogError("Failed to read HTML file");
        return false;
    }
    zerosToSpaces(html);
    StringBuffer text, charset;
    textOfBytes(html, text);
    _lvHtmlHelp::getCharset(text, charset, &m_log);
    m_log.LogDataSb("charset", charset);
    out.setFromSbUtf8(charset);
    // False can mean an unreadable file as well as a page with no charset name; the log tells the
    // two apart.
    return charset.getSize() != 0;
}

// ---- entity decoding ----

bool ClsCharset::HtmlEntityDecode(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlEntityDecode");
    DataBuffer data;
    data.append(in);
    if (fromCallsForAltZero()) applyAltZero(data);
    recordInput(data);
    // The bytes are ANSI text. Entities are decoded after the text is UTF-8,
    // so that a character they name is not written in a code page the rest
    // of the text is not in.
    StringBuffer text;
    textOfBytes(data, text);
    text.cvAnsiToUtf8(m_log);
    text.decodeAllXmlSpecialUtf8();
    // The text stays UTF-8 up to this call, which is where the ToCharset code page comes in.
    _lvHtmlHelp::DecodeEntities(text, out, m_toCodePage, m_log);
    recordOutput(out);
    logSuccessFailure(true);
    return true;
}

bool ClsCharset::HtmlEntityDecodeFile(XString& inPath, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlEntityDecodeFile");
    bool ok = false;
    // Only the success flag matters here; the size itself is dropped, and files of every size are
    // loaded whole.
    FileSys::fileSizeX_64(inPath, &m_log, ok);
    if (!ok) {
        m_log.LogError("Failed to get file size.");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("toCodePage", m_toCodePage);
    DataBuffer mark;
    ByteOrderMark::append(m_toCodePage, mark);
    DataBuffer html;
    if (!DataBufferFile::loadFileX(html, inPath, m_log)) {
        m_log.LogError("Failed to load input file");
        logSuccessFailure(false);
        return false;
    }
    recordInput(html);

    StringBuffer text, declared;
    textOfBytes(html, text);
    _lvHtmlHelp::getCharset(text, declared, &m_log);
    DataBuffer utf8;
    EncodingConvert ec;
    // A charset declared in the page wins over FromCharset. A page that names iso-8859-1 is
    // decoded as such even when FromCharset is utf-8.
    if (declared.getSize() != 0) {
        m_log.LogDataSb("HtmlCharset", declared);
        ec.ChConvert2p(declared.getString(), kUtf8CodePage, html.getData2(), html.getSize(), utf8, m_log);
    } else {
        m_log.LogInfo("No charset META tag found in HTML. Using FromCharset");
        m_log.LogDataLong("fromCodePage", m_fromCodePage);
        ec.EncConvert(m_fromCodePage, kUtf8CodePage, html.getData2(), html.getSize(), utf8, m_log);
    }
    // From here the buffer holds UTF-8 instead of the raw bytes; the entity steps below depend on
    // that.
    textOfBytes(utf8, text);
    text.decodeAllXmlSpecialUtf8();
    DataBuffer out;
    _lvHtmlHelp::DecodeEntities(text, out, m_toCodePage, m_log);
    recordOutput(out);
    ok = writeWithMark(outPath, mark, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::HtmlDecodeToStr(XString& text, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlDecodeToStr");
    out.clear();
    // A local copy, because the decoding changes the string in place and the caller's text must
    // not change.
    StringBuffer utf8(text.getUtf8());
    utf8.decodeAllXmlSpecialUtf8();
    DataBuffer decoded;
    // The target is UTF-8 whatever ToCharset says, since the result goes back into a string.
    // Nothing is recorded for this call.
    _lvHtmlHelp::DecodeEntities(utf8, decoded, kUtf8CodePage, m_log);
    out.setFromUtf8N(reinterpret_cast<const char*>(decoded.getData2()), static_cast<int>(decoded.getSize()));
    logSuccessFailure(true);
    return true;
}

// ---- checks ----

bool ClsCharset::VerifyData(XString& charset, DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyData");
    m_log.LogDataX("charset", charset);
    // Only the input copy is replaced. Unlike recordInput, this leaves the last output of an
    // earlier conversion in place.
    m_lastInput.clear();
    if (m_saveLast) m_lastInput.append(data);
    if (data.getSize() != 0) {
        StringBuffer sample;
        // The log gets at most 16 bytes: 5 bytes of data are shown in full, and of 500 only the
        // first 16.
        const unsigned n = data.getSize() < kHexSampleBytes ? data.getSize() : kHexSampleBytes;
        sample.appendHexData(data.getData2(), n);
        m_log.LogDataSb("hexSample", sample);
    }
    if (!CharsetNaming::CharsetValid_p(charset.getUtf8())) {
        m_log.LogError("Invalid charset name");
        return false;
    }
    EncodingConvert ec;
    setupConverter(ec);
    DataBuffer units;
    // Both tests are needed: the conversion can return true and still have met errors, which
    // foundErrors reports.
    const bool ok =
        ec.ChConvert2p(charset.getUtf8(), kUtf16LeCodePage, data.getData2(), data.getSize(), units, m_log) &&
        !ec.foundErrors();
    if (ok)
        m_log.LogInfo("Success.");
    else
        m_log.LogError("Data does not conform to charset");
    return ok;
}

bool ClsCharset::VerifyFile(XString& charset, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyFile");
    // Checked before the file is loaded, so a bad name leaves the kept input untouched, whereas
    // VerifyData has already replaced it by then.
    if (!CharsetNaming::CharsetValid_p(charset.getUtf8())) {
        m_log.LogError("Invalid charset name");
        m_log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_lastInput.clear();
    if (m_saveLast) m_lastInput.append(data);
    EncodingConvert ec;
    setupConverter(ec);
    DataBuffer units;
    const bool ok =
        ec.ChConvert2p(charset.getUtf8(), kUtf16LeCodePage, data.getData2(), data.getSize(), units, m_log) &&
        !ec.foundErrors();
    if (!ok) {
        m_log.LogError("Data does not conform to charset");
        m_log.LogDataX("charset", charset);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- files ----

bool ClsCharset::ReadFile(XString& path, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFile");
    const bool ok = DataBufferFile::loadFileX(out, path, m_log);
    if (!ok) m_log.LogError("Failed to read file");
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::ReadFileToString(XString& path, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFileToString");
    const bool ok = out.readFile(path.getUtf8(), charset.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::WriteFile(XString& path, DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteFile");
    const bool ok = FileSys::writeFileX(path, data.getData2(), data.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCharset::WriteStringToFile(XString& text, XString& path, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteStringToFile");
    m_log.LogDataX("path", path);
    m_log.LogDataX("charset", charset);
    _lvCharset target;
    DataBuffer bytes;
    // An unknown name skips the conversion, and a failure of either step skips the write, so an
    // existing file is left alone. The one message below covers both failures.
    bool ok = target.setByName(charset.getUtf8()) && text.getConverted(target, bytes);
    if (!ok) m_log.LogError("Invalid charset name");
    ok = ok && FileSys::writeFileX(path, bytes.getData2(), bytes.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}
