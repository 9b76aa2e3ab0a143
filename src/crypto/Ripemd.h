// RIPEMD-128, RIPEMD-160, RIPEMD-256 and RIPEMD-320 (Dobbertin, Bosselaers
// and Preneel). The four share block handling and padding and differ in the
// chaining width and the compression function.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvDataSource;

class RipemdEngine {
public:
    virtual ~RipemdEngine();

    unsigned digestLen() const { return m_words * 4; }

    // Chaining state = the initial values; counts zero.
    void initialize();
    // Null data or a length of 0 adds nothing.
    void process(const unsigned char* data, unsigned len);
    // Pads and writes digestLen() bytes; initialize before the next message.
    // A null out does nothing and leaves the state as it was.
    void finalize(unsigned char* out);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    bool digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out, DataBuffer* copy);

protected:
    using CompressFn = void (*)(uint32_t* state, const unsigned char* blocks, size_t count);
    RipemdEngine(unsigned words, const uint32_t* iv, CompressFn compress);
    void digestBytes(const unsigned char* data, unsigned len, unsigned char* out);

private:
    uint64_t m_bitCount;
    unsigned char m_block[64];
    unsigned m_buffered;
    uint32_t m_state[10];
    unsigned m_words;
    const uint32_t* m_iv;
    CompressFn m_compress;
};

// The constructors leave the chaining state unset: initialize, or use a
// one-shot member, which sets it itself.
class Ripemd128 : public RipemdEngine {
public:
    Ripemd128();
    static Ripemd128* createNewObject();
    void ripemd128_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    void ripemd128_db(const DataBuffer& data, unsigned char* out);
    void ripemd128_sb(const StringBuffer& text, unsigned char* out);
};

class Ripemd160 : public RipemdEngine {
public:
    Ripemd160();
    static Ripemd160* createNewObject();
    void ripemd160_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    void ripemd160_db(const DataBuffer& data, unsigned char* out);
    void ripemd160_sb(const StringBuffer& text, unsigned char* out);
};

class Ripemd256 : public RipemdEngine {
public:
    Ripemd256();
    static Ripemd256* createNewObject();
    void ripemd256_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    void ripemd256_db(const DataBuffer& data, unsigned char* out);
    void ripemd256_sb(const StringBuffer& text, unsigned char* out);
};

class Ripemd320 : public RipemdEngine {
public:
    Ripemd320();
    static Ripemd320* createNewObject();
    void ripemd320_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    void ripemd320_db(const DataBuffer& data, unsigned char* out);
    void ripemd320_sb(const StringBuffer& text, unsigned char* out);
};
