/*
 * Answers questions about hash ids from one constant table, turns hash names into those ids, and
 * computes digests by id. The one-shot functions offer the work to a registered platform digest
 * first and fall back to a stream, which holds one engine in a variant from begin to finish.
 * Hashing a data source goes straight to the algorithm classes instead. The table, the stream's
 * begin and the data source switch each list ids on their own, so a new algorithm has to be
 * entered in each place that should accept it.
 */
#include "crypto/Hash.h"

#include <atomic>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_lvBufferSet.h"
#include "core/LogBase.h"
#include "crypto/HashWords.h"
#include "crypto/KnownOids.h"

namespace {

// One row per id. A row with a block length of 0 still has a name and a digest length, so those
// two alone do not show that the id can be computed.
struct HashInfo {
    int id;
    const char* name;
    unsigned len;
    unsigned blockLen;   // 0: no algorithm behind the id
    const char* oid;     // dotted OID, or null
    bool digestInfoOid;  // the OID names the hash in a PKCS#1 DigestInfo
};

// Rows are found by id, so their order is free. No length may exceed kMaxDigestLen (64), the size
// of the stack buffers digests are built in, and a row with digestInfoOid set must have an OID,
// because oidToHashAlg compares it without a null test.
constexpr HashInfo kHashes[] = {
    {_lvHash::kSha1, "SHA-1", 20, 64, lvoid::kSha1, true},
    {_lvHash::kSha384, "SHA-384", 48, 128, lvoid::kSha384, true},
    {_lvHash::kSha512, "SHA-512", 64, 128, lvoid::kSha512, true},
    {_lvHash::kMd2, "MD2", 16, 16, lvoid::kMd2, true},
    {_lvHash::kMd5, "MD5", 16, 64, lvoid::kMd5, true},
    {_lvHash::kHaval, "HAVAL", 16, 0, nullptr, false},
    {_lvHash::kSha256, "SHA-256", 32, 64, lvoid::kSha256, true},
    {_lvHash::kMd4, "MD4", 16, 64, nullptr, false},
    {_lvHash::kRipemd128, "RIPEMD128", 16, 64, nullptr, false},
    {_lvHash::kRipemd160, "RIPEMD160", 20, 64, nullptr, false},
    {_lvHash::kRipemd256, "RIPEMD256", 32, 64, nullptr, false},
    {_lvHash::kRipemd320, "RIPEMD320", 40, 64, nullptr, false},
    {_lvHash::kGost, "GOST", 16, 0, lvoid::kGostR3411, false},
    {_lvHash::kSha1_96, "SHA1_96", 12, 64, nullptr, false},
    {_lvHash::kSslShaMd5, "ssl_shamd5", 16, 0, nullptr, false},
    {_lvHash::kSha256TreeHash, "SHA256-TREE-HASH", 32, 64, nullptr, false},
    {_lvHash::kSha256TreeCombine, "SHA256-TREE-COMBINE", 32, 64, nullptr, false},
    {_lvHash::kSha3_224, "SHA3-224", 28, 144, lvoid::kSha3_224, true},
    {_lvHash::kSha3_256, "SHA3-256", 32, 136, lvoid::kSha3_256, true},
    {_lvHash::kSha3_384, "SHA3-384", 48, 104, lvoid::kSha3_384, true},
    {_lvHash::kSha3_512, "SHA3-512", 64, 72, lvoid::kSha3_512, true},
    {_lvHash::kBlake2b128, "Blake2b-128", 16, 128, nullptr, false},
    {_lvHash::kBlake2b224, "Blake2b-224", 28, 128, nullptr, false},
    {_lvHash::kBlake2b256, "Blake2b-256", 32, 128, nullptr, false},
    {_lvHash::kBlake2b384, "Blake2b-384", 48, 128, nullptr, false},
    {_lvHash::kBlake2b512, "Blake2b-512", 64, 128, nullptr, false},
    // The checksums have no block structure; HMAC over them keeps the
    // 64-byte key block it always had.
    {_lvHash::kCrc32, "CRC-32", 4, 64, nullptr, false},
    {_lvHash::kCrc8, "CRC-8", 1, 64, nullptr, false},
    {_lvHash::kSha224, "SHA-224", 28, 64, lvoid::kSha224, true},
};

const HashInfo* findHash(int id) {
    for (const HashInfo& h : kHashes)
        if (h.id == id) return &h;
    return nullptr;
}

bool contains(const StringBuffer& s, const char* part) { return s.containsSubstring(part); }

// The name of a hash inside a longer name ("hmacsha256", "sha1withrsa"),
// but not the start of another one: "sha512/256", "sha512224" and "sha12"
// name hashes that the tables do not have.
bool containsName(const StringBuffer& s, const char* name) {
    const size_t n = std::strlen(name);
    // A refused match does not end the search: in "sha12sha1" the first "sha1" is followed by a 2,
    // and the second one, followed by the terminator, is accepted. Reading p[n] stays inside the
    // string, since at worst it is that terminator.
    for (const char* p = std::strstr(s.getString(), name); p; p = std::strstr(p + 1, name)) {
        const char next = p[n];
        if (next != '/' && !(next >= '0' && next <= '9')) return true;
    }
    return false;
}

// The SHA-3 width named after "sha3" (or the whole text), SHA3-256 when
// none is.
int sha3Width(const char* rest) {
    // The digits may stand anywhere in the rest, so "sha3256" arrives here as "256" and
    // "sha3withrsa512" as "withrsa512". If several widths occur, the first one tested wins.
    if (std::strstr(rest, "256")) return _lvHash::kSha3_256;
    if (std::strstr(rest, "384")) return _lvHash::kSha3_384;
    if (std::strstr(rest, "512")) return _lvHash::kSha3_512;
    if (std::strstr(rest, "224")) return _lvHash::kSha3_224;
    return _lvHash::kSha3_256;
}

// Returns a registry id, not a byte count. The whole name can be searched because "blake2b" itself
// contains none of the widths; without a width the answer is BLAKE2b-256.
int blake2bLength(const StringBuffer& s) {
    if (contains(s, "256")) return _lvHash::kBlake2b256;
    if (contains(s, "384")) return _lvHash::kBlake2b384;
    if (contains(s, "512")) return _lvHash::kBlake2b512;
    if (contains(s, "224")) return _lvHash::kBlake2b224;
    if (contains(s, "128")) return _lvHash::kBlake2b128;
    return _lvHash::kBlake2b256;
}

}  // namespace

// ---- Names, lengths and identifiers ----

void _lvHash::hashName(int id, StringBuffer& out) {
    const HashInfo* h = findHash(id);
    out.setString(h ? h->name : "None");
}

void _lvHash::hashNameNoHyphen(int id, StringBuffer& out) {
    hashName(id, out);
    // The result can be parsed back by hashId, which drops hyphens too: "SHA256-TREE-HASH" becomes
    // "SHA256TREEHASH", still id 17. The underscore of "SHA1_96" stays.
    out.removeCharOccurances('-');
}

unsigned _lvHash::hashLen(int id) {
    const HashInfo* h = findHash(id);
    // The fallback of 16 is a length for an id that may have no algorithm, so a caller has to ask
    // isComputable rather than test this result.
    return h ? h->len : 16;
}

unsigned _lvHash::blockLen(int id) {
    const HashInfo* h = findHash(id);
    return h ? h->blockLen : 0;
}

// A block length of 0 doubles as the mark of an id without an algorithm. The checksums therefore
// need their nonzero entry to count as computable, and the table has to agree with the ids that
// _lvHashStream::begin accepts.
bool _lvHash::isComputable(int id) { return blockLen(id) != 0; }

void _lvHash::logHashName(int id, LogBase& log) {
    StringBuffer name;
    hashName(id, name);
    log.LogData("hashAlg", name.getString());
}

int _lvHash::oidToHashAlg(const StringBuffer& dottedOid) {
    for (const HashInfo& h : kHashes)
        if (h.digestInfoOid && dottedOid.equals(h.oid)) return h.id;
    return kNone;
}

const char* _lvHash::hashOidText(int id) {
    const HashInfo* h = findHash(id);
    return h ? h->oid : nullptr;
}

bool _lvHash::hashNameToOid(const char* name, StringBuffer& out) {
    // Clearing first means a failed lookup leaves out empty instead of holding an earlier OID. A
    // null or unknown name becomes kUnknownHash, which has no table row and so no OID.
    out.clear();
    const char* oid = hashOidText(hashId(name));
    return oid && out.append(oid);
}

int _lvHash::hashId(const char* name) {
    if (!name) return kUnknownHash;
    // The spellings nearly every caller passes, before the forgiving
    // normalisation below, which gives these the same ids.
    static const struct {
        const char* name;
        int id;
    } kExact[] = {{"sha256", kSha256}, {"sha1", kSha1}, {"sha512", kSha512},
                  {"sha384", kSha384}, {"md5", kMd5},   {"sha224", kSha224}};
    for (const auto& e : kExact)
        if (std::strcmp(name, e.name) == 0) return e.id;
    StringBuffer s;
    if (!s.append(name)) return kUnknownHash;
    // Separators go and letters become lower case because the searches below are case-sensitive
    // and expect compact names: " SHA_256 Digest" is reduced to "sha256", and "SHA-1-96" to
    // "sha196".
    s.trim2();
    s.removeCharOccurances(' ');
    s.removeCharOccurances('\t');
    s.removeCharOccurances('-');
    s.removeCharOccurances('_');
    s.toLowerCase();
    s.replaceAllOccurances("digest", "");

    if (containsName(s, "sha196")) return kSha1_96;
    // This test refuses "sha196" by the digit after the name, so the truncated form is not
    // mistaken for plain SHA-1 whichever of the two is tried first.
    if (containsName(s, "sha1")) return kSha1;
    // Before the SHA-3 test, which "sha384" also passes: hmac-sha384 and
    // sha384WithRSAEncryption are SHA-384.
    if (containsName(s, "sha384")) return kSha384;
    if (containsName(s, "sha224")) return kSha224;
    // The pointer skips the four characters of "sha3", so the algorithm's own 3 is not part of the
    // width text: "SHA3-384" was reduced to "sha3384" and passes "384".
    if (const char* p = std::strstr(s.getString(), "sha3")) return sha3Width(p + 4);
    // The tree variants share this name, so it takes two more searches to tell them apart:
    // "sha256treecombine" is id 18, any other text with "tree" is id 17, and the rest is plain
    // SHA-256.
    if (containsName(s, "sha256")) {
        if (!contains(s, "tree")) return kSha256;
        return contains(s, "combine") ? kSha256TreeCombine : kSha256TreeHash;
    }
    // "SHA-512/256" gets this far as "sha512/256", is refused for the slash, matches nothing below
    // and ends as kUnknownHash rather than as SHA-512.
    if (containsName(s, "sha512")) return kSha512;
    if (containsName(s, "crc8")) return kCrc8;
    if (containsName(s, "crc32")) return kCrc32;
    if (containsName(s, "ripemd128")) return kRipemd128;
    if (containsName(s, "ripemd160")) return kRipemd160;
    if (containsName(s, "ripemd256")) return kRipemd256;
    if (containsName(s, "ripemd320")) return kRipemd320;
    if (containsName(s, "md5")) return kMd5;
    if (containsName(s, "md2")) return kMd2;
    if (containsName(s, "md4")) return kMd4;
    // GOST gets an id although nothing here can compute it, so the name parses and hashing by that
    // id then fails.
    if (contains(s, "gost")) return kGost;
    // A plain substring test is needed here: in "blake2b512" a digit follows the name, and
    // containsName would refuse it.
    if (contains(s, "blake2b")) return blake2bLength(s);
    if (s.equals("none")) return kNone;
    return kUnknownHash;
}

// ---- Hashing ----

namespace {

// Shared by all threads. Null means that no platform digest is registered and the library's own
// engines do the work.
std::atomic<_lvHash::SystemDigest> g_systemDigest{nullptr};

bool systemDigest(int id, const _lvBufferSet& parts, unsigned char* out) {
    if (id != _lvHash::kSha1 && id != _lvHash::kSha256 && id != _lvHash::kSha384 && id != _lvHash::kSha512)
        return false;
    // The pointer is read once into a local, so a registration on another thread between the null
    // test and the call cannot change what is called. The acquire pairs with the release in
    // registerSystemDigest and makes the registering thread's earlier writes visible.
    const _lvHash::SystemDigest digest = g_systemDigest.load(std::memory_order_acquire);
    return digest && digest(id, parts, out);
}

}  // namespace

_lvHash::SystemDigest _lvHash::registerSystemDigest(SystemDigest digest) {
    // The exchange swaps and reads the old callback in one step, so two concurrent registrations
    // cannot both receive the same predecessor. Passing the returned value back in restores the
    // former state.
    return g_systemDigest.exchange(digest, std::memory_order_acq_rel);
}

bool _lvHash::doHash(const void* data, unsigned len, int id, unsigned char* out) {
    if (!out) return false;
    // This relaxed read just saves building a buffer set when nothing is registered. The pointer
    // is not used from here: systemDigest loads it again with acquire, and if it has become null
    // by then the stream below does the hashing.
    if (g_systemDigest.load(std::memory_order_relaxed)) {
        _lvBufferSet one;
        one.m_data[0] = static_cast<const unsigned char*>(data);
        one.m_length[0] = len;
        one.m_count = 1;
        if (systemDigest(id, one, out)) return true;
    }
    _lvHashStream stream;
    if (!stream.begin(id)) return false;
    stream.update(data, len);
    return stream.finish(out);
}

bool _lvHash::doHash(const void* data, unsigned len, int id, DataBuffer& out) {
    unsigned n = hashLen(id);
    // The digest is written into spare room behind the buffer's contents, and the size grows after
    // success alone. For an id without an algorithm, 16 bytes are reserved, the hashing fails and
    // the size stays as it was.
    unsigned char* slot = out.getAppendPtr(n);
    if (!slot || !doHash(data, len, id, slot)) return false;
    out.addToSize(n);
    return true;
}

bool _lvHash::doHashBs(const _lvBufferSet& set, int id, unsigned char* out, LogBase& log) {
    if (!out) return false;
    // A refusal by the platform digest is not an error. The stream then starts again from the
    // first range, so out has to be taken as unwritten until one of the two succeeds.
    if (systemDigest(id, set, out)) return true;
    _lvHashStream stream;
    if (!stream.begin(id)) {
        StringBuffer idText;
        idText.append(id);
        log.LogError("No hash algorithm for this id");
        log.LogData("hashAlg", idText.getString());
        return false;
    }
    set.forEachRange([&stream](const unsigned char* p, uint32_t n) { stream.update(p, n); });
    // A valid id can still fail at this point, because the tree forms report a result of their
    // own. An input for id 18 that is not whole 32-byte hashes is found here and not in begin.
    if (stream.finish(out)) return true;
    log.LogError("The digest could not be computed");
    return false;
}

bool _lvHash::hashDataSource(_lvDataSource& src, int id, DataBuffer* copy, DataBuffer& out, ProgressMonitor* pm,
                             LogBase& log) {
    // The digest is built in a local buffer, so a failed read or an abort leaves out untouched.
    unsigned char digest[kMaxDigestLen];
    bool ok = false;
    switch (id) {
        case kSha1:
        // Both ids compute the full 20-byte SHA-1. The append at the end takes hashLen(id) bytes,
        // which cuts the digest to 12 for kSha1_96.
        case kSha1_96: ok = _lvSha1::digestDataSource(src, pm, log, digest, copy); break;
        case kSha384: ok = _lvSha2::calcSha384DataSource(src, digest, pm, log, copy); break;
        case kSha512: ok = _lvSha2::calcSha512DataSource(src, digest, pm, log, copy); break;
        case kSha256: ok = _lvSha2::calcSha256DataSource(src, digest, pm, log, copy); break;
        case kSha224: ok = _lvSha2::calcSha224DataSource(src, digest, pm, log, copy); break;
        case kMd2: ok = _lvMd2().digestDataSource(src, pm, log, digest, copy); break;
        case kMd5: ok = _lvMd5().digestDataSource(src, pm, log, digest, copy); break;
        case kMd4: ok = _lvMd4().digestDataSource(src, pm, log, digest, copy); break;
        case kRipemd128: ok = Ripemd128().digestDataSource(src, pm, log, digest, copy); break;
        case kRipemd160: ok = Ripemd160().digestDataSource(src, pm, log, digest, copy); break;
        case kRipemd256: ok = Ripemd256().digestDataSource(src, pm, log, digest, copy); break;
        case kRipemd320: ok = Ripemd320().digestDataSource(src, pm, log, digest, copy); break;
        case kSha256TreeHash: ok = _lvSha2::calcGlacierTreeHashDataSource(src, digest, pm, log, copy); break;
        case kSha3_224: ok = _lvSha3::calcSha3_224DataSource(src, digest, pm, log, copy); break;
        case kSha3_256: ok = _lvSha3::calcSha3_256DataSource(src, digest, pm, log, copy); break;
        case kSha3_384: ok = _lvSha3::calcSha3_384DataSource(src, digest, pm, log, copy); break;
        case kSha3_512: ok = _lvSha3::calcSha3_512DataSource(src, digest, pm, log, copy); break;
        default:
            log.LogError("Invalid hash algorithm ID for hashing data source");
            log.LogDataLong("hashAlg", id);
            return false;
    }
    if (!ok) return false;
    if (out.append(digest, hashLen(id))) return true;
    log.LogError("Out of memory for the digest.");
    return false;
}

// ---- _lvHashStream ----

bool _lvHashStream::begin(int id) {
    // Set before the switch and taken back in the default case, so a refused id leaves the stream
    // in the same state as one that was not begun. Calling begin on a running stream replaces its
    // engine and drops the input so far.
    m_id = id;
    switch (id) {
        case _lvHash::kSha1:
        case _lvHash::kSha1_96: m_engine.emplace<_lvSha1>().initialize(); break;
        case _lvHash::kSha256: m_engine.emplace<_lvSha2>(256); break;
        case _lvHash::kSha224: m_engine.emplace<_lvSha2>(224); break;
        case _lvHash::kSha384: m_engine.emplace<_lvSha2>(384); break;
        case _lvHash::kSha512: m_engine.emplace<_lvSha2>(512); break;
        case _lvHash::kMd2: m_engine.emplace<_lvMd2>().initialize(); break;
        case _lvHash::kMd4: m_engine.emplace<_lvMd4>(); break;
        case _lvHash::kMd5: m_engine.emplace<_lvMd5>(); break;
        case _lvHash::kRipemd128: m_engine.emplace<Ripemd128>().initialize(); break;
        case _lvHash::kRipemd160: m_engine.emplace<Ripemd160>().initialize(); break;
        case _lvHash::kRipemd256: m_engine.emplace<Ripemd256>().initialize(); break;
        case _lvHash::kRipemd320: m_engine.emplace<Ripemd320>().initialize(); break;
        case _lvHash::kSha256TreeHash: m_engine.emplace<_lvSha256TreeHash>(); break;
        case _lvHash::kSha256TreeCombine: m_engine.emplace<TreeCombine>(); break;
        // rateLanes has no initial value of its own, so it has to be set here, before update or
        // finish reads it.
        case _lvHash::kSha3_224: m_engine.emplace<Sha3>().rateLanes = _lvSha3::kRate224; break;
        case _lvHash::kSha3_256: m_engine.emplace<Sha3>().rateLanes = _lvSha3::kRate256; break;
        case _lvHash::kSha3_384: m_engine.emplace<Sha3>().rateLanes = _lvSha3::kRate384; break;
        case _lvHash::kSha3_512: m_engine.emplace<Sha3>().rateLanes = _lvSha3::kRate512; break;
        case _lvHash::kBlake2b128:
        case _lvHash::kBlake2b224:
        case _lvHash::kBlake2b256:
        case _lvHash::kBlake2b384:
        // The output length is a parameter of BLAKE2b itself: BLAKE2b-256 is a different hash and
        // not the first 32 bytes of BLAKE2b-512, so the length must be known before any input.
        case _lvHash::kBlake2b512: m_engine.emplace<_lvBlake2b>().initialize(_lvHash::hashLen(id), nullptr, 0); break;
        case _lvHash::kCrc32: m_engine.emplace<ZipCRC>(); break;
        case _lvHash::kCrc8: m_engine.emplace<Crc8>(); break;
        default:
            m_id = _lvHash::kNone;
            m_engine.emplace<std::monostate>();
            return false;
    }
    return true;
}

void _lvHashStream::update(const void* data, unsigned len) {
    if (!data || !len) return;
    const auto* p = static_cast<const unsigned char*>(data);
    // std::visit needs an overload for each alternative of the variant, so an engine added to
    // m_engine without one here and in Finish does not compile. Before begin and after finish the
    // monostate overload drops the input.
    struct Feed {
        const unsigned char* p;
        unsigned len;
        void operator()(std::monostate&) {}
        void operator()(TreeCombine& e) { e.hashes.append(p, len); }
        void operator()(_lvSha1& e) { e.process(p, len); }
        void operator()(_lvSha2& e) { e.AddData(p, len); }
        void operator()(Sha3& e) { e.state.updateSha3(p, len, e.rateLanes); }
        void operator()(_lvMd2& e) { e.process(p, len); }
        void operator()(_lvMd4& e) { e.update(p, len); }
        void operator()(_lvMd5& e) { e.update(p, len); }
        // The four RIPEMD widths reach this overload through their common base class, so they need
        // none of their own.
        void operator()(RipemdEngine& e) { e.process(p, len); }
        void operator()(_lvBlake2b& e) { e.update(p, len); }
        void operator()(_lvSha256TreeHash& e) { e.update(p, len); }
        void operator()(ZipCRC& e) { e.moreData(p, len); }
        void operator()(Crc8& e) { e.reg = _lvCrc8::update(e.reg, p, len); }
    };
    std::visit(Feed{p, len}, m_engine);
}

bool _lvHashStream::finish(unsigned char* out) {
    // A null out leaves the engine and its input in place, so finish can be called again with a
    // valid pointer.
    if (!out || m_id == _lvHash::kNone) return false;
    // Engines write their full digest here and not to out, because it can be longer than the
    // result: SHA-1 produces 20 bytes where kSha1_96 promises the caller 12.
    unsigned char digest[_lvHash::kMaxDigestLen];
    struct Finish {
        unsigned char* digest;
        _lvHashStream* self;
        bool operator()(std::monostate&) { return false; }
        bool operator()(TreeCombine& e) {
            return _lvSha2::glacier_tree_hashes_combine(e.hashes.getData2(), e.hashes.getSize(), digest);
        }
        bool operator()(_lvSha1& e) {
            e.finalize(digest);
            return true;
        }
        bool operator()(_lvSha2& e) {
            e.FinalDigest(digest);
            return true;
        }
        bool operator()(Sha3& e) {
            // The cast loses nothing, as the longest SHA-3 digest is 64 bytes. digestLen reads
            // m_id, which is still set while the visitor runs.
            e.state.finalizeSha3(digest, e.rateLanes, static_cast<uint8_t>(self->digestLen()));
            return true;
        }
        bool operator()(_lvMd2& e) {
            e.finalize(digest);
            return true;
        }
        bool operator()(_lvMd4& e) {
            e.final(digest);
            return true;
        }
        bool operator()(_lvMd5& e) {
            e.final(digest);
            return true;
        }
        bool operator()(RipemdEngine& e) {
            e.finalize(digest);
            return true;
        }
        bool operator()(_lvBlake2b& e) {
            e.final(digest);
            return true;
        }
        bool operator()(_lvSha256TreeHash& e) { return e.final(digest, true); }
        bool operator()(ZipCRC& e) {
            // A CRC of 0x12345678 is stored as the bytes 12 34 56 78.
            uint32_t crc = e.endStream();
            // Most significant byte first on every host.
            digest[0] = static_cast<unsigned char>(crc >> 24);
            digest[1] = static_cast<unsigned char>(crc >> 16);
            digest[2] = static_cast<unsigned char>(crc >> 8);
            digest[3] = static_cast<unsigned char>(crc);
            return true;
        }
        bool operator()(Crc8& e) {
            digest[0] = e.reg;
            return true;
        }
    };
    bool ok = std::visit(Finish{digest, this}, m_engine);
    // This copy has to come before m_id is reset, since digestLen depends on it: afterwards it
    // would answer 16, the length for kNone.
    if (ok) std::memcpy(out, digest, digestLen());
    // The digest may be a MAC or a derived key.
    lvhash::secureZero(digest, sizeof digest);
    // The stream returns to its state before begin, so a second finish fails instead of finalizing
    // a spent engine, and the object can be begun again for another message.
    m_id = _lvHash::kNone;
    m_engine.emplace<std::monostate>();
    return ok;
}

// ---- _lvCrc8 ----

namespace {

// The struct is there because a function cannot return a bare array, and the table is built by a
// constexpr function.
struct Crc8Table {
    unsigned char t[256];
};

constexpr Crc8Table makeCrc8Table() {
    Crc8Table table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        // Each entry is the CRC of the single byte i. For i = 3, six shifts give 0xC0, the seventh
        // gives 0x180 ^ 0x07, masked to 0x87, and the eighth gives 0x10E ^ 0x07, masked to 0x09.
        for (int k = 0; k < 8; ++k) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
        table.t[i] = static_cast<unsigned char>(c);
    }
    return table;
}

constexpr Crc8Table kCrc8Table = makeCrc8Table();
static_assert(kCrc8Table.t[1] == 7 && kCrc8Table.t[2] == 14 && kCrc8Table.t[3] == 9, "CRC-8 table");

}  // namespace

unsigned char _lvCrc8::update(unsigned char reg, const unsigned char* data, unsigned len) {
    if (!data) return reg;
    // Both operands fit in eight bits, so the index stays within the 256 entries. From register 0,
    // the bytes 1 and 5 give t[1] = 7, then t[7 ^ 5] = t[2] = 14. Feeding them in two calls gives
    // the same value, as the register is the whole state.
    for (unsigned i = 0; i < len; ++i) reg = kCrc8Table.t[reg ^ data[i]];
    return reg;
}

void _lvCrc8::calc_crc8(const unsigned char* data, unsigned len, unsigned char* out) {
    // The register starts at 0, so empty or null data yields a CRC of 0.
    if (out) *out = update(0, data, len);
}
