#include "pkcs/JksEntries.h"

#include <cstring>

#include "crypto/LumvekRand.h"
#include "crypto/Pkcs5.h"
#include "keys/KeyLimits.h"
#include "core/LogBase.h"
#include "pubkey/Der.h"
#include "text/ContentCoding.h"

namespace {

constexpr unsigned char kByteArraySerial[8] = {0xAC, 0xF3, 0x17, 0xF8, 0x06, 0x08, 0x54, 0xE0};
constexpr unsigned char kSecretKeySpecSerial[8] = {0x5B, 0x47, 0x0B, 0x66, 0xE2, 0x30, 0x61, 0x4D};
constexpr int kSealIterations = 20;

bool expect(const DataBuffer& in, uint32_t& idx, std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes)
        if (!in.expectByte(idx, b)) return false;
    return true;
}

bool skip(const DataBuffer& in, uint32_t& idx, uint32_t n) {
    if (idx > in.getSize() || in.getSize() - idx < n) return false;
    idx += n;
    return true;
}

// The text between open and close in the XML form.
bool between(const StringBuffer& xml, const char* open, const char* close, StringBuffer& out) {
    const char* s = strstr(xml.getString(), open);
    if (!s) return false;
    s += strlen(open);
    const char* e = strstr(s, close);
    if (!e) return false;
    out.clear();
    return out.appendN(s, unsigned(e - s));
}

}  // namespace

void javaser::appendUtf(DataBuffer& out, const char* s) {
    const size_t n = strlen(s);
    out.appendUint16_be(uint16_t(n));
    out.append(s, uint32_t(n));
}

bool javaser::readUtf(const DataBuffer& in, uint32_t& idx, StringBuffer& out) {
    uint16_t n = 0;
    out.clear();
    return in.parseUint16(idx, false, n) && in.parseString(idx, n, out);
}

void javaser::appendByteArrayClass(DataBuffer& out) {
    appendUtf(out, "[B");
    out.append(kByteArraySerial, 8);
    out.appendChar(0x02);
    out.appendUint16_be(0);
    out.appendChar2(0x78, 0x70);
}

bool JksSecretKey::sealKey(const char* password, const DataBuffer& key, const char* algorithm, LogBase& log) {
    LogContextExitor ctx(log, "sealKey");
    encodedParams.clear();
    encodedParamsXml.clear();
    encryptedContent.clear();
    paramsAlg.clear();
    sealAlg.clear();

    StringBuffer alg;
    alg.append(algorithm);
    alg.trim2();
    DataBuffer keySpec;
    keySpec.setSecure(true);
    keySpec.appendUint16_be(0xACED);
    keySpec.appendUint16_be(5);
    keySpec.appendChar2(0x73, 0x72);
    javaser::appendUtf(keySpec, "javax.crypto.keySpec.SecretKeySpec");
    keySpec.append(kSecretKeySpecSerial, 8);
    keySpec.appendChar(0x02);
    keySpec.appendUint16_be(2);
    keySpec.appendChar(0x4C);
    javaser::appendUtf(keySpec, "algorithm");
    keySpec.appendChar(0x74);
    javaser::appendUtf(keySpec, "Ljava/lang/String;");
    keySpec.appendChar(0x5B);
    javaser::appendUtf(keySpec, "key");
    keySpec.appendChar(0x74);
    javaser::appendUtf(keySpec, "[B");
    keySpec.appendChar2(0x78, 0x70);
    keySpec.appendChar(0x74);
    javaser::appendUtf(keySpec, alg.getString());
    keySpec.appendChar2(0x75, 0x72);
    javaser::appendByteArrayClass(keySpec);
    keySpec.appendUint32_be(key.getSize());
    keySpec.append(key);

    DataBuffer salt;
    if (!LumvekRand::randomBytes2(8, salt, log) ||
        !Pkcs5::PBEWithMD5AndTripleDES_crypt(true, password, salt, kSealIterations, keySpec, encryptedContent, log))
        return false;
    StringBuffer xml;
    xml.append("<sequence><octets>");
    ContentCoding::encodeBase64_noCrLf(salt.getData2(), salt.getSize(), xml);
    xml.append("</octets><int>14</int></sequence>");
    if (!Der::xmlStrToDer(xml, encodedParams, log)) return false;
    encodedParamsXml.setString(xml);
    paramsAlg.setString("PBEWithMD5AndTripleDES");
    sealAlg.setString("PBEWithMD5AndTripleDES");
    return true;
}

bool JksSecretKey::unsealKey(const char* password, DataBuffer& key, StringBuffer& algorithm, LogBase& log) const {
    LogContextExitor ctx(log, "unsealKey");
    key.clear();
    key.setSecure(true);
    algorithm.clear();
    log.LogDataSb("encodedParams", encodedParamsXml);
    StringBuffer saltB64, countHex;
    if (!between(encodedParamsXml, "<octets>", "</octets>", saltB64) ||
        !between(encodedParamsXml, "<int>", "</int>", countHex))
        return false;
    int64_t count = 0;
    for (const char* p = countHex.getString(); *p && count <= 0x7FFFFFFF; ++p) {
        const char c = *p;
        const int v = c >= '0' && c <= '9'                     ? c - '0'
                      : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                               : -1;
        if (v < 0) return false;
        count = count * 16 + v;
    }
    if (count <= 0 || count > 0x7FFFFFFF) {
        log.LogError("invalid iterationCount");
        return false;
    }
    if (count > KeyLimits::maxPbeIterations.load()) {
        log.LogError("The iteration count is above the limit.");
        return false;
    }
    DataBuffer salt;
    if (!ContentCoding::decodeBase64ToDb(saltB64.getString(), saltB64.getSize(), salt) || salt.getSize() != 8)
        return false;
    DataBuffer plain;
    plain.setSecure(true);
    if (!Pkcs5::PBEWithMD5AndTripleDES_crypt(false, password, salt, int(count), encryptedContent, plain, log))
        return false;

    uint32_t i = 0;
    uint16_t magic = 0, version = 0, fields = 0;
    if (!plain.parseUint16(i, false, magic) || magic != 0xACED) {
        log.LogError("Stream magic for Java serialized object not correct.");
        return false;
    }
    StringBuffer s;
    if (!plain.parseUint16(i, false, version) || !expect(plain, i, {0x73, 0x72}) || !javaser::readUtf(plain, i, s) ||
        !skip(plain, i, 8) || !expect(plain, i, {0x02}) || !plain.parseUint16(i, false, fields))
        return false;
    if (fields != 2) {
        log.LogError("Expected 2 fields.");
        return false;
    }
    if (!expect(plain, i, {0x4C}) || !javaser::readUtf(plain, i, s) || !expect(plain, i, {0x74}) ||
        !javaser::readUtf(plain, i, s) || !expect(plain, i, {0x5B}) || !javaser::readUtf(plain, i, s) ||
        !expect(plain, i, {0x74}) || !javaser::readUtf(plain, i, s) || !expect(plain, i, {0x78, 0x70, 0x74}) ||
        !javaser::readUtf(plain, i, algorithm))
        return false;
    log.LogDataSb("algorithm", algorithm);
    uint16_t count16 = 0;
    uint32_t keyLen = 0;
    if (!expect(plain, i, {0x75, 0x72}) || !javaser::readUtf(plain, i, s) || !skip(plain, i, 8) ||
        !expect(plain, i, {0x02}) || !plain.parseUint16(i, false, count16) || !expect(plain, i, {0x78, 0x70}) ||
        !plain.parseUint32(i, false, keyLen) || !plain.parseData(i, keyLen, key)) {
        key.secureClear();
        return false;
    }
    log.LogDataUint32("unsealedKeyLen", keyLen);
    return true;
}
