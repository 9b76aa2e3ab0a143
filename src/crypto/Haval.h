// HAVAL (Zheng, Pieprzyk and Seberry, AUSCRYPT 1992, version 1) with 3, 4 or
// 5 passes and a 128-, 160-, 192-, 224- or 256-bit output.
#pragma once

#include <cstdint>

class LogBase;
class ProgressMonitor;
class _lvDataSource;

class Haval2 {
public:
    // Output length 256 bits, 3 passes; haval_start sets the fingerprint.
    Haval2();
    virtual ~Haval2();

    // Null when memory runs out.
    static Haval2* createNewObject();

    // One of 128, 160, 192, 224 and 256 (the user checks).
    void setNumBits(int bits) { m_numBits = bits; }
    int getNumBits() const { return m_numBits; }

    void haval_start();
    void haval_hash(const unsigned char* data, unsigned len);
    // Pads, appends the tail and writes getNumBits() / 8 bytes; a null out
    // does nothing. haval_start before the next message.
    void haval_end(unsigned char* out);
    // Folds the 256-bit fingerprint to the output length.
    void haval_tailor();

    // One-shot forms over the current passes and output length. A null text,
    // or null data with a length above 0, does nothing.
    void haval_string(const char* text, unsigned char* out);
    void haval_data(const unsigned char* data, unsigned len, unsigned char* out);
    // The whole file at a UTF-8 path: 0 on success, 1 when the file cannot
    // be opened or read (out untouched).
    int haval_file2(const char* path, unsigned char* out);
    // The rest of the source, written to out only on success. False when a
    // read fails or the monitor aborts.
    bool haval_dataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log);

    // 3, 4 or 5; set directly by the user.
    int m_passes;

private:
    void compress(const unsigned char* block);

    uint32_t m_count[2];  // message bits, low word first
    uint32_t m_fingerprint[8];
    unsigned char m_block[128];
    int m_numBits;
};
