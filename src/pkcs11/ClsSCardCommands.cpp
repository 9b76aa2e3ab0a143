#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/lvStr.h"
#include "pkcs11/ClsSCard.h"
#include "pkcs11/PcscLibrary.h"
#include "util/ClsBinData.h"

using namespace pcsc;

namespace {

// An extended-length response: 65,536 data bytes and the status word.
constexpr uint32_t kMaxResponse = 65538;
// pcsc-lite's largest attribute (MAX_BUFFER_SIZE).
constexpr uint32_t kAttributeBuffer = 264;

struct AttributeKeyword {
    const char* keyword;
    DWORD id;
};

// Matched as substrings in this order, so ASYNC_ comes before SYNC_.
const AttributeKeyword kAttributes[] = {
    {"ASYNC_PROTOCOL_TYPES", 0x00030120},
    {"ATR_STRING", 0x00090303},
    {"CHANNEL_ID", 0x00020110},
    {"CHARACTERISTICS", 0x00060150},
    {"CURRENT_BWT", 0x00080209},
    {"CURRENT_CLK", 0x00080202},
    {"CURRENT_CWT", 0x0008020A},
    {"CURRENT_D", 0x00080204},
    {"CURRENT_EBC_ENCODING", 0x0008020B},
    {"CURRENT_F", 0x00080203},
    {"CURRENT_IFSC", 0x00080207},
    {"CURRENT_IFSD", 0x00080208},
    {"CURRENT_IO_STATE", 0x00090302},
    {"CURRENT_N", 0x00080205},
    {"CURRENT_PROTOCOL_TYPE", 0x00080201},
    {"CURRENT_W", 0x00080206},
    {"DEFAULT_CLK", 0x00030121},
    {"DEFAULT_DATA_RATE", 0x00030123},
    {"DEVICE_FRIENDLY_NAME", 0x7FFF0003},
    {"DEVICE_IN_USE", 0x7FFF0002},
    {"DEVICE_SYSTEM_NAME", 0x7FFF0004},
    {"DEVICE_UNIT", 0x7FFF0001},
    {"ESC_AUTHREQUEST", 0x0007A005},
    {"ESC_CANCEL", 0x0007A003},
    {"ESC_RESET", 0x0007A000},
    {"EXTENDED_BWT", 0x0008020C},
    {"ICC_INTERFACE_STATUS", 0x00090301},
    {"ICC_PRESENCE", 0x00090300},
    {"ICC_TYPE_PER_ATR", 0x00090304},
    {"MAX_CLK", 0x00030122},
    {"MAX_DATA_RATE", 0x00030124},
    {"MAX_IFSD", 0x00030125},
    {"MAXINPUT", 0x0007A007},
    {"POWER_MGMT_SUPPORT", 0x00040131},
    {"SUPRESS_T1_IFS_REQUEST", 0x7FFF0007},
    {"SYNC_PROTOCOL_TYPES", 0x00030126},
    {"USER_AUTH_INPUT_DEVICE", 0x00050142},
    {"USER_TO_CARD_AUTH_DEVICE", 0x00050140},
    {"VENDOR_IFD_SERIAL_NO", 0x00010103},
    {"VENDOR_IFD_TYPE", 0x00010101},
    {"VENDOR_IFD_VERSION", 0x00010102},
    {"VENDOR_NAME", 0x00010100},
};

bool reserve(DataBuffer& buf, uint32_t n, const char* failure, LogBase& log) {
    if (buf.ensureBuffer(n)) return true;
    log.LogError(failure);
    log.LogDataUint32("maxRecvLen", n);
    return false;
}

// The reply length PC/SC wrote, checked against the buffer it was given.
bool takeReply(DataBuffer& buf, DWORD got, uint32_t capacity, LogBase& log) {
    if (got > capacity) {
        log.LogError("The reply is longer than its buffer.");
        log.LogDataUint32("replyLen", static_cast<uint32_t>(got));
        return false;
    }
    buf.setDataSize_CAUTION(static_cast<uint32_t>(got));
    return true;
}

// Hexadecimal text as people write APDUs: blanks and line breaks between
// the digits are allowed.
void decodeHexText(XString& text, DataBuffer& out) {
    StringBuffer digits;
    for (const char* p = text.getUtf8(); *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') digits.appendChar(*p);
    StringBuffer::hexStringToBinary2(digits.getString(), digits.getSize(), out);
}

// Puts the bytes of a successful call into the caller's object, emptied
// either way; the result is whether all of it holds.
bool handBack(bool ok, const DataBuffer& bytes, ClsBinData& out) {
    CritSecExitor cs(&out);
    out.m_data.clear();
    return ok && out.m_data.append(bytes);
}

}  // namespace

DWORD ClsSCard::attributeId(const char* name) {
    if (!name) return 0;
    for (const AttributeKeyword& a : kAttributes)
        if (stristr(name, a.keyword)) return a.id;
    return 0;
}

bool ClsSCard::transmit(const char* protocol, const DataBuffer& apdu, DataBuffer& response, int maxRecvLen,
                        LogBase& log) {
    LogContextExitor ctx(log, "transmit");
    m_scardError.clear();
    response.clear();
    if (apdu.getSize() == 0) {
        log.LogError("Input APDU is empty.");
        return false;
    }
    if (maxRecvLen <= 0) {
        log.LogError("Invalid max recv len.");
        log.LogDataLong("maxRecvLen", maxRecvLen);
        return false;
    }
    if (!requireCard(log)) return false;
    auto fn = pcscFunction<FnTransmit>("SCardTransmit", false, log);
    if (!fn) return false;
    const uint32_t capacity = static_cast<uint32_t>(maxRecvLen);
    if (!reserve(response, capacity, "Failed to allocate max receive len bytes.", log)) return false;
    SCARD_IO_REQUEST pci;
    pci.dwProtocol = lvStrICmp(protocol, "T1") == 0    ? SCARD_PROTOCOL_T1
                     : lvStrICmp(protocol, "raw") == 0 ? SCARD_PROTOCOL_RAW
                                                       : SCARD_PROTOCOL_T0;
    pci.cbPciLength = sizeof(pci);
    DWORD got = capacity;
    const LONG rv = fn(m_hCard, &pci, apdu.getData2(), apdu.getSize(), nullptr, response.getData2(), &got);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    return takeReply(response, got, capacity, log);
}

bool ClsSCard::sendControl(uint32_t controlCode, const DataBuffer& send, DataBuffer& reply, LogBase& log) {
    LogContextExitor ctx(log, "sendControl");
    m_scardError.clear();
    reply.clear();
    if (!requireCard(log)) return false;
    auto fn = pcscFunction<FnControl>("SCardControl", false, log);
    if (!fn) return false;
    if (!reserve(reply, kMaxResponse, "Failed to allocate max receive len bytes.", log)) return false;
    DWORD got = 0;
    const LONG rv = fn(m_hCard, controlCode, send.getSize() ? send.getData2() : nullptr, send.getSize(),
                       reply.getData2(), kMaxResponse, &got);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    return takeReply(reply, got, kMaxResponse, log);
}

bool ClsSCard::getScardAttribute(const char* name, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getScardAttribute");
    m_scardError.clear();
    out.clear();
    if (!requireCard(log)) return false;
    auto fn = pcscFunction<FnGetAttrib>("SCardGetAttrib", false, log);
    if (!fn) return false;
    const DWORD id = attributeId(name);
    if (id == 0) {
        log.LogError("Unrecognized attribute name");
        log.LogData("attributeName", name ? name : "");
        return false;
    }
    // pcsc-lite answers no size query (a null buffer with length 0 fails
    // with SCARD_E_INSUFFICIENT_BUFFER or the driver's refusal): ask with
    // a buffer of its largest attribute, and again with the size it names
    // should that be too small.
    uint32_t capacity = kAttributeBuffer;
    LONG rv = 0;
    DWORD len = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!reserve(out, capacity, "Failed to allocate buffer.", log)) return false;
        len = capacity;
        rv = fn(m_hCard, id, out.getData2(), &len);
        if (static_cast<uint32_t>(rv) != SCARD_E_INSUFFICIENT_BUFFER || len <= capacity || len > kMaxResponse) break;
        capacity = static_cast<uint32_t>(len);
    }
    setLastScError(rv);
    if (rv != 0) {
        log.LogData("attributeName", name);
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    return takeReply(out, len, capacity, log);
}

bool ClsSCard::getAttribStr(const char* name, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getAttribStr");
    out.clear();
    DataBuffer bytes;
    if (!getScardAttribute(name, bytes, log)) return false;
    if (stristr(name, "ATR_STRING") || stristr(name, "SERIAL"))
        return out.appendHexDataNoWS(bytes.getData2(), bytes.getSize(), false);
    return out.append(bytes);
}

// ---- Public methods ----

bool ClsSCard::Transmit(XString& protocol, ClsBinData& apdu, ClsBinData& response, int maxRecvLen) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Transmit");
    DataBuffer reply;
    bool ok;
    {
        CritSecExitor csIn(&apdu);
        ok = transmit(protocol.getUtf8(), apdu.m_data, reply, maxRecvLen, m_log);
    }
    ok = handBack(ok, reply, response);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::TransmitHex(XString& protocol, XString& apduHex, ClsBinData& response, int maxRecvLen) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TransmitHex");
    DataBuffer apdu, reply;
    decodeHexText(apduHex, apdu);
    bool ok = transmit(protocol.getUtf8(), apdu, reply, maxRecvLen, m_log);
    ok = handBack(ok, reply, response);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::SendControl(uint32_t controlCode, ClsBinData& send, ClsBinData& reply) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendControl");
    DataBuffer got;
    bool ok;
    {
        CritSecExitor csIn(&send);
        ok = sendControl(controlCode, send.m_data, got, m_log);
    }
    ok = handBack(ok, got, reply);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::SendControlHex(uint32_t controlCode, XString& sendHex, ClsBinData& reply) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendControlHex");
    DataBuffer send, got;
    decodeHexText(sendHex, send);
    bool ok = sendControl(controlCode, send, got, m_log);
    ok = handBack(ok, got, reply);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::GetAttrib(XString& name, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttrib");
    DataBuffer bytes;
    bool ok = getScardAttribute(name.getUtf8(), bytes, m_log);
    ok = handBack(ok, bytes, out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::GetAttribStr(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttribStr");
    out.clear();
    DataBuffer bytes;
    bool ok = getScardAttribute(name.getUtf8(), bytes, m_log);
    if (ok) {
        StringBuffer text;
        ok = text.append(bytes) && out.appendUtf8(text.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

uint32_t ClsSCard::GetAttribUint(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttribInt");
    DataBuffer bytes;
    bool ok = getScardAttribute(name.getUtf8(), bytes, m_log);
    uint32_t value = 0xFFFFFFFF;
    if (ok) {
        const unsigned char* p = bytes.getData2();
        switch (bytes.getSize()) {
            case 1: value = p[0]; break;
            case 2: value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; break;
            case 4:
            case 8: {
                uint64_t v = 0;
                for (uint32_t i = bytes.getSize(); i-- > 0;) v = v << 8 | p[i];
                if (v > 0xFFFFFFFFu) {
                    m_log.LogError("64-bit integer too large for 32-bit unsigned return value.");
                    ok = false;
                } else {
                    value = static_cast<uint32_t>(v);
                }
                break;
            }
            default:
                m_log.LogError("Response size is not an expected integer size.");
                m_log.LogDataUint32("responseSize", bytes.getSize());
                m_log.LogDataHexDb("responseData", bytes);
                ok = false;
                break;
        }
    }
    logSuccessFailure(ok);
    put_LastMethodSuccess(ok);
    return ok ? value : 0xFFFFFFFF;
}
