// SSH message numbers (RFC 4250 section 4.1) and the builder and reader of
// message payloads: bytes, booleans, uint32s, strings, mpints and
// name-lists (RFC 4251 section 5).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "pubkey/SshKeyBlob.h"

class ExtPtrArraySb;
class LogBase;
class LumvekBignum;
class StringBuffer;
class XString;
class mp_int;
class _lvPublicKey;

namespace sshmsg {
enum : unsigned char {
    kDisconnect = 1,
    kIgnore = 2,
    kUnimplemented = 3,
    kDebug = 4,
    kServiceRequest = 5,
    kServiceAccept = 6,
    kExtInfo = 7,
    kKexInit = 20,
    kNewKeys = 21,
    kKexDhInit = 30,
    kKexDhReply = 31,
    // RFC 4419: the old request shares 30, the group 31.
    kKexDhGexRequestOld = 30,
    kKexDhGexGroup = 31,
    kKexDhGexInit = 32,
    kKexDhGexReply = 33,
    kKexDhGexRequest = 34,
    kUserauthRequest = 50,
    kUserauthFailure = 51,
    kUserauthSuccess = 52,
    kUserauthBanner = 53,
    // 60 answers the request before it: PK_OK, PASSWD_CHANGEREQ or
    // INFO_REQUEST (RFC 4252 section 7 and 8, RFC 4256 section 3.2).
    kUserauthPkOk = 60,
    kUserauthPasswdChangeReq = 60,
    kUserauthInfoRequest = 60,
    kUserauthInfoResponse = 61,
    kGlobalRequest = 80,
    kRequestSuccess = 81,
    kRequestFailure = 82,
    kChannelOpen = 90,
    kChannelOpenConfirmation = 91,
    kChannelOpenFailure = 92,
    kChannelWindowAdjust = 93,
    kChannelData = 94,
    kChannelExtendedData = 95,
    kChannelEof = 96,
    kChannelClose = 97,
    kChannelRequest = 98,
    kChannelSuccess = 99,
    kChannelFailure = 100,
};
// Reason codes of DISCONNECT and CHANNEL_OPEN_FAILURE that this side sends.
constexpr uint32_t kReasonProtocolError = 2;
constexpr uint32_t kReasonKexFailed = 3;
constexpr uint32_t kReasonMacError = 5;
constexpr uint32_t kReasonCompressionError = 6;
constexpr uint32_t kReasonByApplication = 11;
constexpr uint32_t kOpenAdministrativelyProhibited = 1;
}  // namespace sshmsg

// A message payload under construction; the first byte is the message
// number. A failed append (memory) sticks, so a sender checks ok() once.
//
// The static members are the stateless codec of RFC 4251 section 5 over a
// DataBuffer and a byte index: writers append, readers check the bytes
// that are there before they take any and advance the index only on
// success.
class SshMessage {
public:
    // Largest length of a string read as text, and as bytes.
    static constexpr uint32_t kMaxTextString = 65000;
    static constexpr uint32_t kMaxBinaryString = 99000000;

    static bool pack_bool(bool b, DataBuffer& out);
    static bool pack_uint32(uint32_t v, DataBuffer& out);
    static bool pack_int64(int64_t v, DataBuffer& out);
    // A null text writes an empty string.
    static bool pack_string(const char* text, DataBuffer& out);
    static bool pack_sb(const StringBuffer& s, DataBuffer& out);
    static bool pack_db(const DataBuffer& b, DataBuffer& out);
    static bool pack_binString(const unsigned char* p, uint32_t n, DataBuffer& out);
    // An mpint of the unsigned big-endian magnitude.
    static bool pack_bignumBytes(const unsigned char* p, uint32_t n, DataBuffer& out);
    static bool pack_bignum(const LumvekBignum& v, DataBuffer& out);
    // The name in the charset: empty or "utf-8" as UTF-8, "ansi" in the
    // process's ANSI code page, any other charset by name.
    static bool pack_filename(XString& name, const StringBuffer& charset, DataBuffer& out);

    static bool parseByte(const DataBuffer& in, uint32_t& idx, unsigned char& out);
    static bool parseBool(const DataBuffer& in, uint32_t& idx, bool& out);
    static bool parseUint32(const DataBuffer& in, uint32_t& idx, uint32_t& out);
    static bool parseInt64(const DataBuffer& in, uint32_t& idx, int64_t& out);
    // n raw bytes (out cleared first).
    static bool parseBytes(const DataBuffer& in, uint32_t& idx, uint32_t n, DataBuffer& out);
    // A string as 8-bit text (out cleared first), at most kMaxTextString.
    static bool parseString(const DataBuffer& in, uint32_t& idx, StringBuffer& out);
    static bool parseUtf8(const DataBuffer& in, uint32_t& idx, XString& out);
    // A string as bytes, appended to out, at most kMaxBinaryString; the
    // reason of a failure is logged.
    static bool parseBinaryString(const DataBuffer& in, uint32_t& idx, DataBuffer& out, LogBase& log);
    // An mpint read as an unsigned magnitude.
    static bool parseMpInt(const DataBuffer& in, uint32_t& idx, mp_int& out, LogBase& log);

    // The key blobs of SSH key files and public-key login
    // (SshKeyBlobs.cpp). The writers append to out.
    static bool keyToPuttyPublicKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log);
    static bool keyToPuttyPrivateKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log);
    // Replaces the key by the one of the blobs (the private blob unused
    // with publicOnly).
    static bool puttyKeyBlobsToKey(const DataBuffer& pubBlob, const DataBuffer& privBlob, bool publicOnly,
                                   _lvPublicKey& key, LogBase& log);
    // The private-key record of an openssh-key-v1 file.
    static bool openSShPrivKeyBlobToKey(const DataBuffer& record, _lvPublicKey& key, LogBase& log);
    static bool openSshKeyToPrivateKeyBlob(const _lvPublicKey& key, DataBuffer& out, LogBase& log);

    explicit SshMessage(unsigned char type) { m_ok = m_data.appendChar(type); }
    SshMessage& byte(unsigned char b) {
        m_ok = m_ok && m_data.appendChar(b);
        return *this;
    }
    SshMessage& boolean(bool b) { return byte(b ? 1 : 0); }
    SshMessage& u32(uint32_t v);
    SshMessage& string(const void* p, uint32_t n) {
        m_ok = m_ok && sshblob::appendString(m_data, p, n);
        return *this;
    }
    SshMessage& string(const char* text) {
        m_ok = m_ok && sshblob::appendString(m_data, text);
        return *this;
    }
    SshMessage& string(const DataBuffer& b) { return string(b.getData2(), b.getSize()); }
    SshMessage& string(const StringBuffer& s);
    SshMessage& mpint(const DataBuffer& be) {
        m_ok = m_ok && sshblob::appendMpint(m_data, be.getData2(), be.getSize());
        return *this;
    }
    bool ok() const { return m_ok; }
    const DataBuffer& payload() const { return m_data; }
    // For messages that carry secrets (passwords, key material).
    void setSecure() { m_data.setSecure(true); }

private:
    DataBuffer m_data;
    bool m_ok;
};

// A reader over a received payload that fails for good at the first field
// running past the end, so a parser checks ok() once after its reads.
class SshMessageReader {
public:
    SshMessageReader(const unsigned char* p, uint32_t n) : m_p(p), m_left(n), m_ok(p != nullptr || n == 0) {}
    explicit SshMessageReader(const DataBuffer& b) : SshMessageReader(b.getData2(), b.getSize()) {}
    bool byte(unsigned char& b);
    bool boolean(bool& b);
    bool skip(uint32_t n);
    bool u32(uint32_t& v) { return m_ok = m_ok && sshblob::readUint32(m_p, m_left, v); }
    bool string(const unsigned char*& s, uint32_t& n) { return m_ok = m_ok && sshblob::readString(m_p, m_left, s, n); }
    bool string(DataBuffer& out);
    bool mpint(DataBuffer& out) { return m_ok = m_ok && sshblob::readMpint(m_p, m_left, out); }
    // A string kept as text with a terminating null (names, descriptions).
    bool text(StringBuffer& out);
    bool ok() const { return m_ok; }
    uint32_t remaining() const { return m_left; }

private:
    const unsigned char* m_p;
    uint32_t m_left;
    bool m_ok;
};

// Appends v as four big-endian bytes.
void sshPutU32(unsigned char* out, uint32_t v);
uint32_t sshGetU32(const unsigned char* p);
