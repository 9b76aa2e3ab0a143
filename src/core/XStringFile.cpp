// XString's file operations: reading a text file in a named charset, and
// writing the text in one.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvStr.h"

namespace {

// A suffix on the charset name that asks readFile to check the bytes before accepting them.
constexpr char kVerify[] = "-verify";

// Whether bytes said to be in the charset really are: whole-text UTF-8
// validity for "utf-8", else a clean conversion to UTF-32.
bool bytesValidFor(const StringBuffer& charset, const DataBuffer& bytes, LogBase* log) {
    LogNull quiet;
    LogBase& sink = log ? *log : quiet;
    const lvTextServices* s = lvtext::services(sink);
    if (!s) return false;
    if (charset.equals("utf-8")) {
        const unsigned n = bytes.getSize();
        // The last argument spans the whole text and is raised to 1 for an empty file.
        if (s->isValidUtf8(bytes.getData2(), n, n ? n : 1)) return true;
        sink.LogError("Is not valid utf-8.");
        return false;
    }
    int codePage = 0;
    s->charsetCodePage(charset.getString(), codePage);
    // A charset without a positive code page cannot be checked by conversion, so its bytes pass.
    if (codePage <= 0) return true;
    DataBuffer utf32;
    bool lost = false;
    // 12000 is the UTF-32 little-endian code page. The converted text is thrown away; only success
    // and the lost flag matter.
    if (s->convert(codePage, 12000, bytes.getData2(), bytes.getSize(), utf32, true, &lost, sink) && !lost) return true;
    sink.LogError("Bytes are not valid for the charset.");
    sink.LogData("charset", charset.getString());
    return false;
}

}  // namespace

// The string is emptied first, so a file that cannot be loaded or fails verification does not
// leave the earlier text behind.
bool XString::readFile(const char* path, const char* charset, LogBase* log) {
    setEmptyState();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    if (!DataBufferFile::loadFileUtf8(bytes, path, log)) return false;
    StringBuffer name(charset);
    if (name.endsWith(kVerify)) {
        const char* at = name.findSubstr(kVerify);
        // For "utf-8-verify" this removes 7 characters at offset 5 and leaves "utf-8".
        name.removeChunk((unsigned)(at - name.getString()), (unsigned)strlen(kVerify));
        if (!bytesValidFor(name, bytes, log)) return false;
    }
    return setFromDb(charset ? name.getString() : nullptr, bytes, log);
}

// Appends the text to out as it would stand in a file. A null charset means ANSI, where
// withPreamble has no effect.
bool XString::fileBytes(const char* charset, bool withPreamble, DataBuffer& out) {
    if (!charset || lvStrEqualsIgnoreCase(charset, "ansi")) {
        const bool clean = makeAnsiCurrent();
        out.append(m_ansi);
        return clean;
    }
    return withPreamble ? getConvertedWithPreamble(charset, out) : getConverted(charset, out);
}

bool XString::saveToFile2(const char* path, const char* charset, bool withPreamble) {
    DataBuffer bytes;
    // The result is not consulted, so the file is written even when fileBytes returns false;
    // saveIfModified stops in that case.
    fileBytes(charset, withPreamble, bytes);
    LogNull quiet;
    const lvPlatformHooks* h = lvplatform::hooks();
    return h && h->writeFile(path, bytes.getData2(), bytes.getSize(), quiet);
}

// Leaves a file that already holds the same bytes unwritten, and reports success for it.
bool XString::saveIfModified(const char* path, const char* charset, bool withPreamble) {
    DataBuffer bytes;
    if (!fileBytes(charset, withPreamble, bytes)) return false;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return false;
    LogNull quiet;
    bool exists = false;
    const int64_t size = h->fileSize(path, nullptr, exists);
    // Comparing sizes first avoids reading a file that must differ: with 12 bytes to write, a
    // 10-byte file is not loaded.
    if (exists && size == (int64_t)bytes.getSize()) {
        DataBuffer current;
        // If the file cannot be read back, control falls through to the write.
        if (DataBufferFile::loadFileUtf8(current, path, nullptr) && current.equals(bytes)) return true;
    }
    return h->writeFile(path, bytes.getData2(), bytes.getSize(), quiet);
}

bool XString::writeToFile(XString& path, XString& charset, LogBase* log) {
    LogNull quiet;
    LogBase& sink = log ? *log : quiet;
    const int codePage = charsetToCodePage(charset);
    makeUtf8Current(FourByte::Allowed);
    // 65001 is UTF-8, so the current form can go out without conversion or text services.
    if (codePage == 65001) return m_utf8.saveToFileUtf8(path.getUtf8(), sink);
    const lvTextServices* s = lvtext::services(sink);
    if (!s) return false;
    DataBuffer bytes;
    s->convert(65001, codePage, reinterpret_cast<const unsigned char*>(m_utf8.getString()), m_utf8.getSize(), bytes,
               true, nullptr, sink);
    return DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), sink);
}
