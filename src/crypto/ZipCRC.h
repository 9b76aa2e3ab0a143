// CRC-32 of ISO 3309 / ITU-T V.42 as zip, gzip (RFC 1952) and PNG use it:
// polynomial 0x04C11DB7 reflected (0xEDB88320), register preset to all
// ones, result complemented. Carry-less multiplication folds the bulk of
// the data where the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

class LogBase;
class ProgressMonitor;
class XString;

class ZipCRC {
public:
    ZipCRC() : m_register(0xFFFFFFFFu) {}
    virtual ~ZipCRC() {}

    // Starts a further stream on the same object.
    void beginStream() { m_register = 0xFFFFFFFFu; }
    // Null data or a length of 0 changes nothing.
    void moreData(const unsigned char* data, uint32_t len);
    // The CRC-32 of every byte since the last preset; the stream may go on.
    uint32_t endStream() const { return ~m_register; }

    // The CRC-32 of one block; 0 for a length of 0. With textFlag, also
    // writes 1 when the block looks binary (fewer than four text bytes per
    // binary byte: values 0 to 6 and 128 to 255 count as binary), else 0.
    static uint32_t getCRC(const unsigned char* data, uint32_t len, uint16_t* textFlag = nullptr);

    // The CRC-32 of the whole file, or 0 when it cannot be opened or read or
    // the monitor aborts (logged; a file whose CRC is 0 looks the same, so
    // callers that must tell the cases apart check the file first). The
    // object's own register is neither read nor changed.
    uint32_t fileCRC(XString& path, ProgressMonitor* pm, LogBase& log) const;
    uint32_t fileCRC(XString& path) const;

    // Continues a raw register (not complemented) over the bytes.
    static uint32_t updateRegister(uint32_t reg, const unsigned char* data, size_t len);
    static uint32_t updateRegisterPortable(uint32_t reg, const unsigned char* data, size_t len);

    // The lookup tables are fixed at build time; the global teardown's call
    // has nothing to free.
    static void cleanupMemory() {}

private:
    uint32_t m_register;
};
