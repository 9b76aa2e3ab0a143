// The signature subsystem's streaming reader: every span it reports lies
// inside the text, and a document it reads whole echoes back unchanged.
#include <cstdint>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "xmldsig/_lvXmlDtd.h"
#include "xmldsig/_lvXmlSax.h"

namespace {

// The parser calls these overrides as it walks the text, and each one traps if a reported position
// falls outside the text or disagrees with it. They clear abort so that the walk goes on to the
// end, where the entry point compares the echoed text with the input.
class BoundsCheck : public _lvXmlSax {
public:
    explicit BoundsCheck(unsigned size) : m_size(size) {}
    void startElement(unsigned offset, StringBuffer& qname, bool, _lvXmlContext&, ExtPtrArray&, bool& abort,
                      LogBase&) override {
        abort = false;
        if (offset >= m_size || m_text[offset] != '<' || qname.getSize() == 0) __builtin_trap();
    }
    void endElement(unsigned offset, unsigned gt, const char* tag, bool& abort, LogBase&) override {
        abort = false;
        if (gt >= m_size || offset >= gt || tag != m_text + offset || m_text[gt] != '>') __builtin_trap();
    }
    void endElement2(unsigned offset, unsigned gt, const char* tag, bool& abort, LogBase& log) override {
        endElement(offset, gt, tag, abort, log);
    }
    void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase&) override {
        abort = false;
        // An empty run at the very end passes, since offset may equal m_size when len is 0.
        if (offset + (uint64_t)len > m_size || text != m_text + offset) __builtin_trap();
    }

private:
    unsigned m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    LogNull log;
    BoundsCheck sax((unsigned)size);
    StringBuffer echo;
    sax.m_echoOut = &echo;
    sax.m_echoOn = true;
    _lvXmlDtd dtd;
    // The echo is compared only after a successful parse. Sizes are tested first, which keeps
    // memcmp within both buffers.
    if (sax.saxParse(text, (unsigned)size, dtd, log) &&
        (echo.getSize() != size || memcmp(echo.getString(), text, size) != 0))
        __builtin_trap();
    return 0;
}
