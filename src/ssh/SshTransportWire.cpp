// The transport's decoding of name-lists and big numbers, and the names
// of the message numbers that the logs show.
#include <cstdio>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "pubkey/LumvekBignum.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

bool SshTransport::parseNameList3(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names, StringBuffer& raw) {
    if (!SshMessage::parseString(in, idx, raw)) return false;
    // An empty list has no names.
    return raw.getSize() == 0 || raw.split(names, ',', true, true);
}

bool SshTransport::parseNameList(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names) {
    StringBuffer raw;
    return parseNameList3(in, idx, names, raw);
}

bool SshTransport::parseNameList2(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names) {
    XString text;
    if (!SshMessage::parseUtf8(in, idx, text)) return false;
    const StringBuffer& utf8 = text.getUtf8Sb();
    return utf8.getSize() == 0 || utf8.split(names, ',', false, false);
}

bool SshTransport::parseBignum(const DataBuffer& in, uint32_t& idx, LumvekBignum& out, LogBase& log) {
    DataBuffer bytes;
    return SshMessage::parseBinaryString(in, idx, bytes, log) &&
           out.bignum_from_bytes(bytes.getData2(), bytes.getSize());
}

unsigned SshTransport::msgType(const DataBuffer& payload) { return payload.empty() ? 999999 : payload.firstByte(); }

const char* SshTransport::msgTypeName(unsigned type) {
    switch (type) {
        case 1: return "DISCONNECT";
        case 2: return "IGNORE";
        case 3: return "UNIMPLEMENTED";
        case 4: return "DEBUG";
        case 5: return "SERVICE_REQUEST";
        case 6: return "SERVICE_ACCEPT";
        case 20: return "KEXINIT";
        case 21: return "NEWKEYS";
        case 30: return "KEXDH_INIT";
        case 31: return "KEX_DH_GEX_GROUP/KEXDH_REPLY";
        case 32: return "KEX_DH_GEX_INIT";
        case 33: return "KEX_DH_GEX_REPLY";
        case 50: return "USERAUTH_REQUEST";
        case 51: return "USERAUTH_FAILURE";
        case 52: return "USERAUTH_SUCCESS";
        case 53: return "USERAUTH_BANNER";
        case 60: return "USERAUTH_PK_OK";
        case 61: return "USERAUTH_INFO_RESPONSE";
        case 80: return "GLOBAL_REQUEST";
        case 81: return "REQUEST_SUCCESS";
        case 82: return "REQUEST_FAILURE";
        case 90: return "CHANNEL_OPEN";
        case 91: return "CHANNEL_OPEN_CONFIRMATION";
        case 92: return "CHANNEL_OPEN_FAILURE";
        case 93: return "CHANNEL_WINDOW_ADJUST";
        case 94: return "CHANNEL_DATA";
        case 95: return "CHANNEL_EXTENDED_DATA";
        case 96: return "CHANNEL_EOF";
        case 97: return "CHANNEL_CLOSE";
        case 98: return "CHANNEL_REQUEST";
        case 99: return "CHANNEL_SUCCESS";
        case 100: return "CHANNEL_FAILURE";
        default: break;
    }
    // Numbers outside the table as decimal text; the table outlives every
    // call, so callers keep the pointer.
    static const struct Decimal {
        Decimal() {
            for (unsigned i = 0; i < 256; ++i) snprintf(text[i], sizeof text[i], "%u", i);
        }
        char text[256][4];
    } decimal;
    return type < 256 ? decimal.text[type] : "999999";
}
