/*
 * Splits a multipart body into parts and stores each one in the ClsCgi it was given. readParts
 * checks the opening boundary, then alternates readPart and takeLineEnd until a delimiter is
 * followed by "--". Searches go through readUntil, which shares m_lookAhead and m_remaining with
 * fill and takeLineEnd, so bytes read past one pattern are there for the next step. Because that
 * state only moves forward, a reader serves one body, once.
 */
#include "rest/CgiMultipartReader.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/lvMemSearch.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekHandle.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/lvOutput.h"
#include "rest/CgiInput.h"
#include "rest/ClsCgi.h"

namespace {

constexpr int kUtf8CodePage = 65001;

uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The caller owns the result until it hands it to addUpload, and fills in data or savedPath
// itself. Null, logged, when memory runs out.
UploadedFile* newUpload(const StringBuffer& fieldName, const StringBuffer& fileName, LogBase& log) {
    UploadedFile* upload = new (std::nothrow) UploadedFile();
    if (!upload) {
        log.LogError("Failed to allocate memory");
        return nullptr;
    }
    upload->fileName.setFromSbUtf8(fileName);
    upload->fieldName.setFromSbUtf8(fieldName);
    return upload;
}

}  // namespace

// For example "C:\dir\.profile" gives "_profile", ".." gives "__", and "a.b" stays as it is
// because its dot comes after another character.
void cgiSafeFileName(const StringBuffer& clientName, StringBuffer& out) {
    out.clear();
    const char* s = clientName.getString();
    const char* start = s;
    for (const char* p = s; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    bool leading = true;
    for (const char* p = start; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool control = c < 0x20 || c == 0x7F;
        // A leading dot would hide the file or name the directory itself.
        if (c != '.') leading = false;
        out.appendChar(control || leading ? '_' : *p);
    }
}

CgiMultipartReader::CgiMultipartReader(ClsCgi& cgi, CgiInput& input, uint32_t length, const StringBuffer& boundary)
    : m_cgi(cgi), m_input(input), m_remaining(length), m_chunk(cgi.m_readChunkSize.load()) {
    // A piece of zero bytes would make the first fill fail. The size is taken once here, so a
    // later change of the setting does not affect this body.
    if (m_chunk == 0) m_chunk = 1024;
    m_boundary.setString(boundary);
    // The line break in front of a boundary belongs to the delimiter, which keeps it out of the
    // part's data and stops boundary text in the middle of a line from matching.
    m_delimiter.append("\r\n");
    m_delimiter.append(boundary);
}

// max must not exceed m_remaining, or the subtraction below would wrap; the callers check that
// first. False means nothing was added: a zero max, no memory, or the end of the input.
bool CgiMultipartReader::fill(uint32_t max) {
    if (max == 0) return false;
    unsigned char* at = m_lookAhead.getAppendPtr(max);
    if (!at) return false;
    const uint32_t got = m_input.read(at, max);
    if (got == 0) return false;
    m_lookAhead.addToSize(got);
    m_remaining -= got;
    return true;
}

bool CgiMultipartReader::readUntil(const char* pattern, uint32_t patternLength, bool isDelimiter, _lvOutput& dest,
                                   uint32_t maxBytes, bool& closing, LogBase& log) {
    closing = false;
    // 64 bits wide, so the sum cannot wrap before it is compared with a maxBytes as large as
    // 0xFFFFFFFF.
    uint64_t handed = 0;
    auto handOn = [&](uint32_t n) {
        if (n == 0) return true;
        handed += n;
        if (handed > maxBytes) {
            log.LogError("Part is larger than allowed.");
            return false;
        }
        return dest.writeUBytesPM(m_lookAhead.getData2(), n, nullptr, log);
    };
    for (;;) {
        const unsigned char* data = m_lookAhead.getData2();
        const uint32_t size = m_lookAhead.getSize();
        const void* hit = size >= patternLength ? lv_memmem(data, size, pattern, patternLength) : nullptr;
        if (hit) {
            const uint32_t at = static_cast<uint32_t>(static_cast<const unsigned char*>(hit) - data);
            if (!handOn(at)) return false;
            // The pattern goes too, leaving the look-ahead at the first byte after it.
            m_lookAhead.removeHead(at + patternLength);
            break;
        }
        // Only the last patternLength - 1 bytes can begin a match that the
        // next read completes; the rest is searched once and handed on.
        if (size >= patternLength) {
            // With a 4-byte pattern and 10 bytes held, 7 are handed on and 3 stay, since a match
            // may still start in those 3.
            const uint32_t n = size - (patternLength - 1);
            if (!handOn(n)) return false;
            m_lookAhead.removeHead(n);
        }
        // An abort is noticed between reads, not during one. It returns false without a log entry,
        // as the end of the input does; the caller logs which step failed.
        if (m_remaining == 0 || m_cgi.m_abortRequest.load()) return false;
        if (!fill(minimum(m_remaining, m_chunk))) return false;
    }
    if (!isDelimiter) return true;
    const uint32_t have = m_lookAhead.getSize();
    // The two bytes are looked at but left in place, for takeLineEnd to remove when the delimiter
    // is not the closing one. The m_remaining test comes first so that fill never asks for bytes
    // past the declared length.
    if (have < 2 && (m_remaining < 2 - have || !fill(2 - have) || m_lookAhead.getSize() < 2)) return false;
    closing = std::memcmp(m_lookAhead.getData2(), "--", 2) == 0;
    return true;
}

// The delimiter search has looked at these two bytes only for "--". Here they are matched and
// removed, so that the next header search starts at the header's first byte.
bool CgiMultipartReader::takeLineEnd(LogBase& log) {
    const uint32_t have = m_lookAhead.getSize();
    if (have < 2 && (m_remaining < 2 - have || !fill(2 - have) || m_lookAhead.getSize() < 2)) {
        log.LogError("Failed to read final CRLF");
        return false;
    }
    if (std::memcmp(m_lookAhead.getData2(), "\r\n", 2) != 0) {
        log.LogError("Failed to read final CRLF.");
        return false;
    }
    m_lookAhead.removeHead(2);
    return true;
}

bool CgiMultipartReader::readOpening(LogBase& log) {
    // The body opens with the boundary itself: no preamble. These fixed
    // reads never go past CONTENT_LENGTH.
    const uint32_t n = m_boundary.getSize();
    // Filled straight from the input and not through m_lookAhead, which is still empty at this
    // point, so no bytes are taken out of order. The same memory serves the boundary and then the
    // two line-end bytes.
    DataBuffer first;
    unsigned char* at = first.getAppendPtr(n + 2);
    if (!at) {
        log.LogError("Failed to allocate memory");
        return false;
    }
    if (m_remaining < n || m_input.read(at, n) != n) {
        log.LogError("Failed to read input to boundary");
        return false;
    }
    m_remaining -= n;
    if (std::memcmp(at, m_boundary.getString(), n) != 0) {
        log.LogError("Boundary string does not match");
        return false;
    }
    if (m_remaining < 2 || m_input.read(at, 2) != 2) {
        log.LogError("Failed to read CRLF after boundary");
        return false;
    }
    m_remaining -= 2;
    if (at[0] != '\r' || at[1] != '\n') {
        log.LogError("Failed to read CRLF after boundary.");
        return false;
    }
    return true;
}

bool CgiMultipartReader::readParts(LogBase& log) {
    if (!readOpening(log)) return false;
    for (uint32_t parts = 0;; ++parts) {
        // Tested before the part is read: a body of exactly kMaxParts parts passes if its last
        // delimiter is the closing one, and one more part fails.
        if (parts == ClsCgi::kMaxParts) {
            log.LogError("Too many parts.");
            return false;
        }
        bool closing = false;
        if (!readPart(closing, log)) return false;
        // Whatever follows the closing "--" is left unread.
        if (closing) break;
        if (!takeLineEnd(log)) return false;
    }
    log.LogInfo("Upload consumed successfully.");
    return true;
}

bool CgiMultipartReader::readPart(bool& closing, LogBase& log) {
    DataBuffer header;
    OutputDataBuffer headerOut(&header);
    if (!readUntil("\r\n\r\n", 4, false, headerOut, ClsCgi::kMaxPartHeader, closing, log)) {
        log.LogError("Failed to read HTTP request header.");
        return false;
    }
    // A NUL would end the header early for code that takes it as a C string, so the part is
    // refused instead of being half parsed.
    if (header.getSize() && std::memchr(header.getData2(), 0, header.getSize())) {
        log.LogError("A part header holds a NUL byte.");
        return false;
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(header.getData2()), header.getSize());
    if (m_cgi.get_VerboseLogging()) log.LogDataSb("header", text);
    // The search removed the blank line that ends the header; it is put back for the parser.
    text.append("\r\n\r\n");
    MimeHeader fields;
    StringBuffer charsetClue;
    fields.loadMimeHeaderText(text.getString(), text.getSize(), nullptr, kUtf8CodePage, charsetClue, log);
    StringBuffer clientFileName, fieldName, fileName;
    fields.getSubFieldUtf8("content-disposition", "filename", clientFileName);
    fields.getSubFieldUtf8("content-disposition", "name", fieldName);
    cgiSafeFileName(clientFileName, fileName);

    // Decided on the cleaned name, so a client name such as "dir/" also counts as having no file.
    if (!fileName.getSize()) {
        // A field, or a file part sent without a file.
        DataBuffer value;
        OutputDataBuffer valueOut(&value);
        // The cap cannot be reached here: no more than the declared length is read, and that is
        // itself a 32-bit number. refuseSize has bounded the body before the reader is made.
        if (!readUntil(m_delimiter.getString(), m_delimiter.getSize(), true, valueOut, 0xFFFFFFFFu, closing, log)) {
            log.LogError("Failed to read query parameter data.");
            return false;
        }
        // The value of a nameless part has to be read all the same, as that is what moves the
        // reader to the next part.
        if (!fieldName.getSize()) return true;
        const char* v = reinterpret_cast<const char*>(value.getData2());
        // The parameter ends at the first NUL: the bytes "ab", NUL, "cd" are stored as "ab".
        const void* nul = value.getSize() ? std::memchr(v, 0, value.getSize()) : nullptr;
        StringBuffer valueText;
        valueText.appendN(v, nul ? static_cast<unsigned>(static_cast<const char*>(nul) - v) : value.getSize());
        return m_cgi.addParam(fieldName, valueText, true, log);
    }
    if (m_cgi.get_StreamToUploadDir()) return streamFilePart(fieldName, fileName, closing, log);

    UploadedFile* upload = newUpload(fieldName, fileName, log);
    if (!upload) return false;
    OutputDataBuffer dataOut(&upload->data);
    if (!readUntil(m_delimiter.getString(), m_delimiter.getSize(), true, dataOut, 0xFFFFFFFFu, closing, log)) {
        log.LogError("Failed to read file data.");
        // Not yet given to the component, so it is freed here and a partly read file is never
        // listed.
        delete upload;
        return false;
    }
    m_cgi.addUpload(upload);
    return true;
}

bool CgiMultipartReader::streamFilePart(const StringBuffer& fieldName, const StringBuffer& fileName, bool& closing,
                                        LogBase& log) {
    StringBuffer dir, path;
    m_cgi.uploadDirUtf8(dir);
    const bool verbose = m_cgi.get_VerboseLogging();
    bool ok;
    // The directory value "<null>" is a switch, not a path: no file is created, and the listed
    // path becomes "<null>/" and the file name.
    if (dir.equalsIgnoreCase("<null>")) {
        // The data is read and dropped; the upload is still listed.
        path.append3(dir.getString(), "/", fileName.getString());
        _lvOutput drop;
        ok = readUntil(m_delimiter.getString(), m_delimiter.getSize(), true, drop, 0xFFFFFFFFu, closing, log);
    } else {
        LumvekHandle* handle = m_cgi.createUploadFile(fileName, path, log);
        if (!handle) {
            log.LogError("Failed to create output file.");
            return false;
        }
        if (verbose) {
            log.LogDataSb("uploadDir", dir);
            log.LogDataSb("streamingToPath", path);
            log.LogDataSb("streamingToBoundary", m_boundary);
        }
        OutputFile out(path.getString(), *handle);
        delete handle;
        ok = readUntil(m_delimiter.getString(), m_delimiter.getSize(), true, out, 0xFFFFFFFFu, closing, log);
        // Closed before ok is looked at, so the file does not stay open after a failed read
        // either.
        out.closeHandle();
    }
    if (!ok) {
        log.LogError("Failed to stream to output file.");
        return false;
    }
    // The upload is listed only after its whole content has been taken, so a listed savedPath
    // never stands for a part that broke off.
    UploadedFile* upload = newUpload(fieldName, fileName, log);
    if (!upload) return false;
    upload->savedPath.setFromSbUtf8(path);
    m_cgi.addUpload(upload);
    return true;
}
