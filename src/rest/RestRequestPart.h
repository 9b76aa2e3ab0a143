// One part of a REST multipart request: its own header, a text, byte or
// stream body, and owned sub-parts. A part tree is written by one walk
// (writePart) into a RestPartOutput, which renders it in memory, counts it,
// sends it with a Content-Length or sends it in chunks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "mime/MimeHeader.h"

class ClsStream;
class LogBase;
class RestRequestPart;
class StringBuffer;
class _lvIoParams;

// Where a walk over the part tree puts what it produces.
class RestPartOutput {
public:
    virtual ~RestPartOutput() {}
    // Boundary lines, part headers and the CRLFs between parts.
    virtual bool framing(const StringBuffer& text, LogBase& log) = 0;
    // A text or byte body after its charset, compression and transfer stages.
    virtual bool encodedBody(const DataBuffer& body, LogBase& log) = 0;
    // A stream body; compression names "gzip" or "deflate" from the part
    // header, or is empty.
    virtual bool streamBody(ClsStream& stream, const StringBuffer& compression, LogBase& log) = 0;
    // Whether a stream part keeps its Content-Encoding field (the output
    // compresses streams); Content-Transfer-Encoding is never applied to a
    // stream, so it is never sent for one.
    virtual bool compressesStreams() const { return false; }
};

class RestRequestPart {
public:
    enum BodySource { kBinary = 3, kText = 4, kStream = 5 };
    // Part numbers run from 1 to this at every level.
    static constexpr int kMaxParts = 1001;

    // How part headers are written: long lines folded, and values kept raw
    // instead of as encoded words.
    struct Style {
        bool folding = true;
        bool httpStyle = false;
    };

    RestRequestPart() {}
    ~RestRequestPart();
    RestRequestPart(const RestRequestPart&) = delete;
    RestRequestPart& operator=(const RestRequestPart&) = delete;

    // The part at index in list, created (with null slots before it) when
    // missing; null outside 0..kMaxParts-1 or when memory runs out.
    static RestRequestPart* getCreatePart(std::vector<std::unique_ptr<RestRequestPart>>& list, int index);
    // The part a selector ("2", "1.3") names in list, created with every
    // part on its path; null when a number is out of range.
    static RestRequestPart* resolve(std::vector<std::unique_ptr<RestRequestPart>>& list, const char* selector);

    void setStream(ClsStream* stream);
    bool hasStreamingBody() const;
    // Some stream part has no stream or a stream without a length.
    bool hasIndeterminateStreamSizes() const;

    // Writes "--" boundary CRLF, the part, CRLF for every part of list,
    // then the closing line.
    static bool writeParts(const std::vector<std::unique_ptr<RestRequestPart>>& list, const StringBuffer& boundary,
                           const Style& style, RestPartOutput& out, _lvIoParams& p, LogBase& log, bool topLevel = true);

    MimeHeader m_header;
    int m_bodySource = kBinary;
    DataBuffer m_binaryBody;
    XString m_textBody;
    ClsStream* m_bodyStream = nullptr;  // one reference
    std::vector<std::unique_ptr<RestRequestPart>> m_subParts;

private:
    bool writePart(const Style& style, RestPartOutput& out, _lvIoParams& p, LogBase& log);
};
