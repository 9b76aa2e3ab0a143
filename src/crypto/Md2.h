// MD2 (RFC 1319).
#pragma once

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvBufferSet;
class _lvDataSource;

class _lvMd2 {
public:
    static constexpr unsigned kDigestLen = 16;

    // Not ready to hash: call initialize first.
    _lvMd2();
    virtual ~_lvMd2();

    // Null when memory runs out.
    static _lvMd2* createNewObject();

    void initialize();
    // Null data or a length of 0 adds nothing.
    void process(const unsigned char* data, unsigned len);
    // Writes the 16-byte digest; a null out does nothing.
    void finalize(unsigned char* out);

    static void md2_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static void md2_db(const DataBuffer& data, unsigned char* out);
    static void md2_sb(const StringBuffer& text, unsigned char* out);
    // The ranges of the set in order as one message (empty ones skipped).
    static void md2_bufferSet(const _lvBufferSet& set, unsigned char* out);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    bool digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out, DataBuffer* copy);

private:
    void compress(const unsigned char* block);

    unsigned char m_checksum[16];
    unsigned char m_x[48];
    unsigned char m_buffer[16];
    int m_count;
};
