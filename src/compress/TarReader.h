// The push-driven tar reader: bytes arrive in pieces of any size (from a
// file, memory, or a decompressor writing into it) and entries are
// extracted as they complete. Header blocks and split pieces pass through
// a small buffer; entry data goes straight to its output.
//
// Extraction never leaves the target directory: an entry whose path has a
// ".." component, and a link whose target is absolute or climbs out of the
// tree, is refused with a logged error and skipped. Extended entries ("L",
// "K", "x") are capped at TarHeader::kMaxExtendedSize. An archive that ends
// before its end-of-archive block fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compress/TarHeader.h"
#include "core/DataBuffer.h"

class LogBase;
class ProgressEvent;
class StringBuffer;
class _lvIoParams;
class _lvOutput;

struct TarReadOptions {
    std::string destDir;  // UTF-8; empty: paths are used as they are
    std::string charset = "utf-8";
    bool extract = true;          // false: read and check only
    bool noAbsolutePaths = true;  // strip leading "/" (else absolute paths are allowed)
    bool discardPaths = false;
    bool debugLog = false;
    int maxCount = 0;  // 0: no limit
    // True when the entry (its archive path as UTF-8) is left out.
    std::function<bool(const std::string&)> excluded;
    ProgressEvent* events = nullptr;  // NextTarFile before each extraction
    StringBuffer* xmlListing = nullptr;
    // When set, the first entry that passes the filter is appended here and
    // reading ends; nothing is written to disk.
    DataBuffer* firstMatch = nullptr;
};

class TarReader {
public:
    TarReader();
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    void begin(const TarReadOptions& options);
    // Feeds bytes; false on a fatal error (logged). Bytes after the end of
    // the archive are ignored.
    bool feed(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log);
    // Ends the stream: false when a step failed or the archive was not
    // properly ended.
    bool finish(LogBase& log);

    bool finished() const { return m_state == kDone; }
    bool succeeded() const { return m_ok; }
    int count() const { return m_count; }
    bool foundMatch() const { return m_foundMatch; }

private:
    enum State { kHeader, kData, kPadding, kDone };

    bool onHeader(const unsigned char* block, LogBase& log);
    bool startEntry(TarHeader& h, LogBase& log);
    bool endEntry(LogBase& log);
    bool writeData(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log);
    // The relative UTF-8 path of an entry, or false when it must be refused.
    bool relativePath(const std::string& archivePath, std::string& out, LogBase& log);
    bool linkStaysInside(const TarHeader& h, const std::string& rel, LogBase& log);
    void fail(const char* message, LogBase& log);

    TarReadOptions m_opt;
    State m_state;
    bool m_ok;
    bool m_sawEnd;
    bool m_foundMatch;
    int m_count;
    unsigned char m_block[TarHeader::kBlockSize];
    uint32_t m_blockFill;
    int64_t m_dataLeft;
    int64_t m_entrySize;
    uint32_t m_paddingLeft;

    // The entry being received and where its data goes.
    char m_entryKind;  // 'L', 'K', 'x': extended data; 'f': file; 'm': memory; 0: discarded
    std::unique_ptr<_lvOutput> m_output;
    std::string m_outputPath;
    int64_t m_entryMtime;
    int64_t m_entryAtime;
    DataBuffer m_extended;

    // Extended values waiting for the header they describe.
    std::string m_longName;
    std::string m_longLink;
    std::string m_pax;
    bool m_haveLongName;
    bool m_haveLongLink;
    bool m_havePax;
};
