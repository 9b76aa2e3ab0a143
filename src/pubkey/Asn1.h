// ASN.1 values as a tree of reference-counted nodes, their DER (and BER)
// encoding and decoding, and the builders and accessors the key, certificate
// and message code work with.
//
// A node has a class, a tag number and a form. A primitive node holds its
// content octets; a constructed node holds its parts, or, when it was decoded
// one level at a time or given pre-encoded content, the content octets of its
// parts, written out again as they are. Content buffers are secure (wiped
// when released) because private keys travel through these trees.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"

class ClsXml;
class LogBase;
class Oid;
class StringBuffer;
class TreeNode;
class mp_int;

class Asn1 {
public:
    // Identifier classes (the top two bits of the identifier octet).
    static constexpr int kUniversal = 0;
    static constexpr int kApplication = 1;
    static constexpr int kContextSpecific = 2;
    static constexpr int kPrivate = 3;

    // Universal tag numbers.
    static constexpr uint32_t kTagBoolean = 1;
    static constexpr uint32_t kTagInteger = 2;
    static constexpr uint32_t kTagBitString = 3;
    static constexpr uint32_t kTagOctetString = 4;
    static constexpr uint32_t kTagNull = 5;
    static constexpr uint32_t kTagOid = 6;
    static constexpr uint32_t kTagUtf8String = 12;
    static constexpr uint32_t kTagSequence = 16;
    static constexpr uint32_t kTagSet = 17;
    static constexpr uint32_t kTagNumericString = 18;
    static constexpr uint32_t kTagPrintableString = 19;
    static constexpr uint32_t kTagT61String = 20;
    static constexpr uint32_t kTagIa5String = 22;
    static constexpr uint32_t kTagUtcTime = 23;
    static constexpr uint32_t kTagGeneralizedTime = 24;
    static constexpr uint32_t kTagVisibleString = 26;
    static constexpr uint32_t kTagBmpString = 30;

    // Nesting deeper than this is refused when decoding and encoding: real
    // structures (certificates, CMS, PKCS#12) stay far below it.
    static constexpr int kMaxDepth = 64;
    // A decode of more nodes than this fails, so that hostile input cannot
    // turn a few bytes per node into unbounded memory.
    static constexpr uint32_t kMaxNodes = 4000000;

    // ---- References ----
    // A new node has one reference, its creator's.
    void incRefCount() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Releases one reference; the last one deletes the node and its parts.
    void decRefCount();

    // ---- Builders: a new node with one reference, or null ----
    static Asn1* newSequence();
    static Asn1* newSet();
    // Null unless the text is a dotted OID of at least two arcs.
    static Asn1* newOid(const char* dotted);
    static Asn1* newOid(const Oid& oid);
    static Asn1* newNull();
    static Asn1* newBoolean(bool value);
    static Asn1* newInteger(int value);
    static Asn1* newOctetString(const unsigned char* bytes, uint32_t n);
    // A constructed OCTET STRING, to which OCTET STRING parts are appended.
    static Asn1* newConstructedOctets();
    static Asn1* newContextSpecificContructed(uint32_t tag);
    // content is taken over on every path (null: empty content).
    static Asn1* newContextSpecificPrimitive(uint32_t tag, DataBuffer* content);
    // A string of a universal string type (12, 18, 19, 20, 22, 26; 30 is
    // converted as newBmpString) holding the text's bytes; null for any
    // other tag.
    static Asn1* newAsnString(uint32_t tag, const char* text);
    // BMPString (UTF-16BE) of UTF-8 text.
    static Asn1* newBmpString(const char* utf8);
    // UTCTime of now, GMT: YYMMDDhhmmssZ.
    static Asn1* newUtcTime();
    // UTCTime of the given seconds since 1970 (years 1950 to 2049).
    static Asn1* newUtcTimeAt(int64_t unixSeconds);
    // INTEGER whose content is the bytes unchanged; null for no bytes.
    static Asn1* newSignedInteger3(const unsigned char* bytes, uint32_t n);
    // INTEGER of unsigned big-endian bytes as given, 00 put in front when
    // the top bit is set; null for no bytes.
    static Asn1* newUnsignedInteger2(const unsigned char* bytes, uint32_t n);
    // INTEGER of the value in minimal two's complement.
    static Asn1* newMpInt(const mp_int& value);
    // A node of any class and tag, primitive with the content, or
    // constructed and empty.
    static Asn1* newNode(int cls, uint32_t tag, bool constructed, const unsigned char* content, uint32_t n);

    // ---- Structure ----
    // Appends a part, taking over the caller's reference; on failure the
    // reference is released. False and nothing appended for a null part or a
    // primitive node.
    bool AppendPart(Asn1* part);
    // Part i (0-based), borrowed; null when there is none.
    Asn1* getAsnPart(int i) const;
    int numAsnParts() const { return static_cast<int>(m_numParts); }
    // Part i removed from this node, the caller's reference; null when none.
    Asn1* removeAsnPart(int i);

    int getAsnClass() const { return m_class; }
    uint32_t getAsnTag() const { return m_tag; }
    bool isConstructed() const { return m_constructed; }
    bool isUniversal(uint32_t tag) const { return m_class == kUniversal && m_tag == tag; }
    bool isSequence() const { return isUniversal(kTagSequence); }
    bool isSet() const { return isUniversal(kTagSet); }
    bool isOid() const { return isUniversal(kTagOid) && !m_constructed; }
    // Turns e.g. a SET into [0]; the form is kept.
    void setAsnClass(int cls) { m_class = static_cast<uint8_t>(cls & 3); }
    void setAsnTag(uint32_t tag) { m_tag = tag; }
    void setClassAndTag(int cls, uint32_t tag) {
        setAsnClass(cls);
        setAsnTag(tag);
    }
    // Encoded with the indefinite length form when the encoder allows it
    // (set by the decoder on indefinite-length input).
    void setIndefiniteLength(bool on) { m_indefinite = on; }
    bool hasIndefiniteLength() const { return m_indefinite; }

    // ---- Content ----
    // Appends the content octets: a primitive node's content; for a
    // constructed OCTET STRING or BIT STRING the joined contents of its
    // parts; for another constructed node the encoding of its parts.
    bool getAsnContent(DataBuffer& out) const;
    // The content of a primitive node without copying; null for constructed.
    const DataBuffer* contentBytes() const { return m_constructed ? nullptr : &m_content; }
    // Replaces a primitive node's content.
    bool setAsnContent(const unsigned char* bytes, uint32_t n);
    // Gives a constructed node already-encoded content (the encodings of its
    // parts), emitted as it is; the node's parts are released.
    bool setEncodedContent(const unsigned char* bytes, uint32_t n);
    // Whether a constructed node holds content not yet decoded into parts.
    bool hasEncodedContent() const { return m_constructed && m_hasEncodedContent; }

    bool getAsnChildContent(int i, DataBuffer& out) const;
    // The dotted text of an OBJECT IDENTIFIER node, appended.
    bool GetOid(StringBuffer& out) const;
    // The value of part i as a non-negative INTEGER below 2^32.
    bool getChildUnsignedLong(int i, uint32_t& out) const;
    // The value of an INTEGER node that fits 32 bits unsigned.
    bool getUnsignedLong(uint32_t& out) const;
    // A BIT STRING's bytes without the unused-bits octet, appended.
    bool getBitString(DataBuffer& out) const;
    // The unsigned value of an INTEGER node's content.
    bool getMpInt(mp_int& out) const;

    // Path of 1-based part indexes, one digit each ("111": the first part of
    // the first part of the first part); the empty path is the node itself.
    Asn1* digForNode(const char* path) const;
    bool digForOid(const char* path, StringBuffer& out) const;
    bool digForOctets(const char* path, DataBuffer& out) const;

    // ---- Item names (AsnItem) ----
    bool get_mp(mp_int& out) const { return getMpInt(out); }
    Asn1* get_seq(int i) const { return getAsnPart(i); }
    bool getOidStr(StringBuffer& out) const { return GetOid(out); }
    bool append(Asn1* part) { return AppendPart(part); }
    bool appendOid(const char* dotted) { return AppendPart(newOid(dotted)); }
    bool appendNull() { return AppendPart(newNull()); }
    bool appendOctet(const unsigned char* bytes, uint32_t n) { return AppendPart(newOctetString(bytes, n)); }

    // ---- Encoding and decoding ----
    // Appends the encoding; nodes marked indefinite get the indefinite form
    // only when indefiniteAllowed.
    bool EncodeToDer(DataBuffer& out, bool indefiniteAllowed, LogBase& log) const;
    // Decodes one element, all levels; consumed tells how many bytes it
    // used. Accepts BER (indefinite lengths on constructed elements,
    // non-minimal lengths) but never reads past n.
    static Asn1* DecodeToAsn(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log);
    // The same under the DER rules (definite minimal lengths, minimal tags
    // and INTEGERs, valid BOOLEAN, NULL, BIT STRING and OID), for
    // signatures and keys.
    static Asn1* DecodeToAsnStrict(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log);
    // Decodes the first element one level: a constructed element keeps its
    // content as bytes.
    static Asn1* DecodeToAsn_1Step(const unsigned char* data, uint32_t n, LogBase& log);
    // Decodes the kept content of a constructed node into parts: all levels
    // when recursive, else one level (the parts keep their content).
    bool DecodeInner(bool recursive, LogBase& log);

    // ---- Other forms ----
    // The tree of an ASN.1-as-XML element (the vocabulary is in Der.h): the
    // handle's current node, or a node of a document.
    static Asn1* xml_to_asn(ClsXml& xml, LogBase& log);
    static Asn1* xml_to_asn(const TreeNode* node, LogBase& log);
    // 7-bit text unchanged; other text converted to the ANSI code page with
    // the 8-bit characters dropped.
    static void utf8_to_ia5(const char* text, StringBuffer& out);
    // Reads RSASSA-PSS-params from an AlgorithmIdentifier (or from the
    // parameters SEQUENCE itself): hash (unknown OID: SHA-1), MGF1 hash and
    // salt length (absent: its DEFAULT, 20); outputs start at 0. False when
    // the hash or the MGF1 hash is missing, keeping what was read.
    static bool parseRsaSsaPssParams(const Asn1* algId, int& hashId, int& mgfHashId, int& saltLen, LogBase& log);

private:
    friend class Asn1Decoder;
    friend class Asn1Encoder;

    Asn1(int cls, uint32_t tag, bool constructed);
    ~Asn1();
    Asn1(const Asn1&) = delete;
    Asn1& operator=(const Asn1&) = delete;

    static Asn1* create(int cls, uint32_t tag, bool constructed);
    void releaseParts();
    bool appendContentOfParts(DataBuffer& out, int depth) const;

    std::atomic<int32_t> m_refCount;
    uint32_t m_tag;
    uint8_t m_class;
    bool m_constructed;
    bool m_indefinite;
    bool m_hasEncodedContent;
    uint32_t m_numParts;
    uint32_t m_capParts;
    Asn1** m_parts;
    // Primitive content, or a constructed node's encoded content.
    DataBuffer m_content;
};

// Holds one reference to a node for a scope.
class Asn1Owner {
public:
    explicit Asn1Owner(Asn1* node = nullptr) : m_node(node) {}
    ~Asn1Owner() {
        if (m_node) m_node->decRefCount();
    }
    Asn1Owner(const Asn1Owner&) = delete;
    Asn1Owner& operator=(const Asn1Owner&) = delete;

    Asn1* get() const { return m_node; }
    Asn1* operator->() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }
    // Gives the reference to the caller.
    Asn1* release() {
        Asn1* n = m_node;
        m_node = nullptr;
        return n;
    }
    void reset(Asn1* node) {
        if (m_node) m_node->decRefCount();
        m_node = node;
    }

private:
    Asn1* m_node;
};
