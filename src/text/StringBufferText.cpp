// The StringBuffer members that lean on the text services. They live with
// those services so that the core module needs nothing above it.

#include "core/StringBuffer.h"
#include "text/ContentCoding.h"
#include "text/lvUtf.h"

bool StringBuffer::isValidUtf8() const {
    return _lvUtf::isValidUtf8(reinterpret_cast<const unsigned char*>(m_str), m_length, 0);
}

bool StringBuffer::appendBase64(const unsigned char* data, unsigned n) {
    return ContentCoding::encodeBase64_noCrLf(data, n, *this);
}
