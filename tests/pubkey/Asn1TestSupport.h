// Shared helpers of the ASN.1 tests: openssl-made fixtures, the element list
// of `openssl asn1parse` and the same list walked from a decoded tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

// The length is passed explicitly, so zero bytes inside the string are kept. It must fit in 32
// bits.
inline DataBuffer bytesOf(const std::string& s) {
    DataBuffer db;
    db.append(s.data(), static_cast<uint32_t>(s.size()));
    return db;
}

// Built from pointer and size, not as a C string, because DER often holds zero bytes that would
// cut it short.
inline std::string stringOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

inline std::string hexUpper(const DataBuffer& db) {
    StringBuffer sb;
    db.toHexString(sb);
    // The text is copied into the returned string before sb is destroyed.
    return sb.getString();
}

// One line of asn1parse: offset, depth, header length, length, form, tag.
struct ParsedElement {
    uint32_t offset;
    int depth;
    uint32_t headerLen;
    uint32_t length;
    bool constructed;
    std::string tag;  // "SEQUENCE", "cont [ 0 ]", ...

    // All six fields take part, so two lists are equal only if position, nesting, sizes, form and
    // tag agree.
    bool operator==(const ParsedElement& o) const {
        return offset == o.offset && depth == o.depth && headerLen == o.headerLen && length == o.length &&
               constructed == o.constructed && tag == o.tag;
    }
};

// Lets gtest print a mismatching element in nearly the form asn1parse uses, instead of as raw
// bytes.
inline std::ostream& operator<<(std::ostream& os, const ParsedElement& e) {
    return os << e.offset << ":d=" << e.depth << " hl=" << e.headerLen << " l=" << e.length
              << (e.constructed ? " cons: " : " prim: ") << e.tag;
}

// The elements openssl asn1parse lists for a DER file (indefinite lengths
// show as l=0 with "inf").
inline std::vector<ParsedElement> opensslElements(const std::string& derPath) {
    std::vector<ParsedElement> out;
    // The path stands in single quotes for the shell, so it must not contain one itself. Error
    // output is dropped, and a run that lists nothing gives an empty vector.
    std::istringstream lines(toolOutput("openssl asn1parse -inform DER -in '" + derPath + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        ParsedElement e{};
        char form[8] = {0};
        int consumed = 0;
        char lenText[16] = {0};
        // For "    4:d=1  hl=2 l=   3 prim: INTEGER           :01" this reads 4, 1, 2, "3" and
        // "prim:", and leaves consumed at the start of INTEGER. %n does not count in the result,
        // so 5 is a full match and any other line is skipped. The widths 15 and 5 leave room for
        // the terminator in both buffers.
        if (sscanf(line.c_str(), " %u:d=%d hl=%u l=%15s %5s %n", &e.offset, &e.depth, &e.headerLen, lenText, form,
                   &consumed) < 5)
            continue;
        // "inf" has to be caught first, because stoul throws on text that is not a number.
        e.length = std::string(lenText) == "inf" ? 0 : static_cast<uint32_t>(std::stoul(lenText));
        e.constructed = std::string(form) == "cons:";
        std::string rest = line.substr(static_cast<size_t>(consumed));
        // The value follows a colon, so "INTEGER           :01" loses ":01" here and its padding
        // in the next step.
        const size_t colon = rest.find(':');
        if (colon != std::string::npos) rest = rest.substr(0, colon);
        // Names hold single spaces only, so a double space marks the start of the padding. "OCTET
        // STRING      [HEX DUMP]" becomes "OCTET STRING", while "cont [ 0 ]" stays whole.
        const size_t gap = rest.find("  ");
        if (gap != std::string::npos) rest = rest.substr(0, gap);
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        e.tag = rest;
        out.push_back(e);
    }
    return out;
}

inline std::string opensslTagName(const Asn1& node) {
    // Indexed by tag number, with the spellings asn1parse prints. The 31 entries cover tags 0 to
    // 30, so the order must not change, and higher tags get the numbered form below.
    static const char* const kUniversal[31] = {"EOC",
                                               "BOOLEAN",
                                               "INTEGER",
                                               "BIT STRING",
                                               "OCTET STRING",
                                               "NULL",
                                               "OBJECT",
                                               "OBJECT DESCRIPTOR",
                                               "EXTERNAL",
                                               "REAL",
                                               "ENUMERATED",
                                               "EMBEDDED PDV",
                                               "UTF8STRING",
                                               "<ASN1 13>",
                                               "<ASN1 14>",
                                               "<ASN1 15>",
                                               "SEQUENCE",
                                               "SET",
                                               "NUMERICSTRING",
                                               "PRINTABLESTRING",
                                               "T61STRING",
                                               "VIDEOTEXSTRING",
                                               "IA5STRING",
                                               "UTCTIME",
                                               "GENERALIZEDTIME",
                                               "GRAPHICSTRING",
                                               "VISIBLESTRING",
                                               "GENERALSTRING",
                                               "UNIVERSALSTRING",
                                               "<ASN1 29>",
                                               "BMPSTRING"};
    const uint32_t tag = node.getAsnTag();
    switch (node.getAsnClass()) {
        case Asn1::kUniversal: return tag < 31 ? kUniversal[tag] : "<ASN1 " + std::to_string(tag) + ">";
        case Asn1::kApplication: return "appl [ " + std::to_string(tag) + " ]";
        case Asn1::kContextSpecific: return "cont [ " + std::to_string(tag) + " ]";
        default: return "priv [ " + std::to_string(tag) + " ]";
    }
}

// The same list from a decoded tree, by re-encoding each node to learn its
// header length.
inline void walkTree(const Asn1& node, uint32_t offset, int depth, std::vector<ParsedElement>& out) {
    // The node's own encoding gives its total size. Taking away the content, and the end marker if
    // there is one, leaves the header length, which the tree is not asked for directly.
    LogNull log;
    DataBuffer enc;
    node.EncodeToDer(enc, true, log);
    uint32_t contentLen = 0;
    // The content size comes from one of three places: a primitive node's own bytes, the still
    // encoded content of a constructed node, or the summed encodings of its children.
    if (!node.isConstructed()) {
        contentLen = node.contentBytes()->getSize();
    } else if (node.hasEncodedContent()) {
        DataBuffer content;
        node.getAsnContent(content);
        contentLen = content.getSize();
    } else {
        for (int i = 0; i < node.numAsnParts(); ++i) {
            DataBuffer part;
            node.getAsnPart(i)->EncodeToDer(part, true, log);
            contentLen += part.getSize();
        }
    }
    const bool indefinite = node.hasIndefiniteLength();
    // For 30 03 02 01 05 this is 5 - 3 = 2. For the indefinite 30 80 05 00 00 00 it is 6 - 2 - 2 =
    // 2, the last 2 being the end-of-contents octets, which belong to neither header nor content.
    const uint32_t headerLen = enc.getSize() - contentLen - (indefinite ? 2 : 0);
    // The node goes in before its children, which is the order asn1parse lists them in. An
    // indefinite length is stored as 0 to match the parsed "inf".
    out.push_back({offset, depth, headerLen, indefinite ? 0 : contentLen, node.isConstructed(), opensslTagName(node)});
    // Children start right after the header, and each moves the position on by its whole encoding.
    // Under a SEQUENCE at 0 with a 2-byte header, a 3-byte INTEGER sits at 2 and the next child at
    // 5.
    uint32_t at = offset + headerLen;
    for (int i = 0; i < node.numAsnParts(); ++i) {
        DataBuffer part;
        node.getAsnPart(i)->EncodeToDer(part, true, log);
        walkTree(*node.getAsnPart(i), at, depth + 1, out);
        at += part.getSize();
    }
    // asn1parse lists the end marker as an element of its own, one level below the node it closes,
    // with a 2-byte header and no content. By now the position is just past the last child.
    if (indefinite) out.push_back({at, depth + 1, 2, 0, false, "EOC"});
}

// Every OID node's dotted text, in tree order.
inline void collectOids(const Asn1& node, std::vector<std::string>& out) {
    StringBuffer dotted;
    // GetOid doubles as the test for an OID node: when it returns false, nothing is added, and the
    // walk goes on into the children.
    if (node.GetOid(dotted)) out.push_back(dotted.getString());
    for (int i = 0; i < node.numAsnParts(); ++i) collectOids(*node.getAsnPart(i), out);
}

// Collects the raw content octets of each OID, without tag and length, visiting a node before its
// children as collectOids does.
inline void collectOidContents(const Asn1& node, std::vector<std::string>& out) {
    if (node.isOid()) out.push_back(stringOf(*node.contentBytes()));
    for (int i = 0; i < node.numAsnParts(); ++i) collectOidContents(*node.getAsnPart(i), out);
}

// openssl's DER of a -genconf text.
inline std::string opensslGenconf(const TempDir& dir, const std::string& conf) {
    // Each call writes the same two files in dir. The DER is returned as bytes, so a later call
    // cannot disturb an earlier result.
    dir.write("gen.cnf", conf);
    const std::string der = dir.file("gen.der");
    runTool("openssl asn1parse -genconf '" + dir.file("gen.cnf") + "' -out '" + der + "' >/dev/null 2>&1");
    return dir.read("gen.der");
}

// Fixtures made by openssl once for every test process: name -> DER bytes.
// dir is this process's copy of the files, where tests write their own.
struct OpensslFixtures {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> ders;

    static OpensslFixtures& get() {
        // Built on the first call and kept for the rest of the process, so the files are copied
        // and read only once here.
        static OpensslFixtures f;
        return f;
    }

    std::string der(const std::string& name) const {
        // A short list, searched in order. An unknown name gives an empty string, as does every
        // name when the fixtures could not be copied.
        for (const auto& d : ders)
            if (d.first == name) return d.second;
        return {};
    }

private:
    OpensslFixtures() : m_files("asn1-openssl", script()) {
        if (!m_files.copyTo(dir.path())) {
            // The fatal ASSERT macros return from the function and cannot be used in a
            // constructor, so the failure is recorded and ders stays empty.
            ADD_FAILURE() << "openssl fixtures: " << m_files.log();
            return;
        }
        // Steps over name and file together, for example k[0] "x509" and k[1] "ca.der". The
        // closing nullptr must fall where a name would, so entries have to be added in pairs.
        for (const char* const* k = kKept; *k; k += 2) ders.push_back({k[0], dir.read(k[1])});
    }

    // Pairs of a name and the file holding its DER.
    static constexpr const char* kKept[] = {
        "x509",      "ca.der",    "genpkey-rsa-pkcs8", "rsa.pk8",  "rsa-spki",        "rsa.spki",
        "rsa-pkcs1", "rsa.pkcs1", "pkcs8-encrypted",   "rsa.epk8", "genpkey-ed25519", "ed.der",
        "req",       "req.der",   "x509-leaf",         "leaf.der", "ca-issued",       "good.der",
        "crl",       "crl.der",   "ocsp-request",      "req.ocsp", "ocsp-response",   "resp.ocsp",
        nullptr};

    // The order of the commands matters: ca.key signs ca.pem, which issues the other certificates,
    // and the revocation must be in db/index.txt before the CRL and the OCSP response are made.
    // Serial 0x00FF01 has its top bit set, so its DER needs a leading zero octet. Serial 0x4242
    // was never issued, so the response covers an unknown certificate beside a good and a revoked
    // one. The raw string passes each \n on to printf unchanged.
    static const char* script() {
        return R"SH(openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
openssl req -x509 -key ca.key -subj '/C=US/O=Lumvek Test/CN=Test CA' -days 30 \
  -addext 'subjectAltName=DNS:ca.example,email:ca@example.com' -out ca.pem
openssl x509 -in ca.pem -outform DER -out ca.der
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.key
openssl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa.pk8
openssl pkey -in rsa.key -pubout -outform DER -out rsa.spki
openssl rsa -in rsa.key -traditional -outform DER -out rsa.pkcs1
openssl pkcs8 -topk8 -in rsa.key -passout pass:secret -v2 aes-256-cbc -outform DER -out rsa.epk8
openssl genpkey -algorithm ED25519 -outform DER -out ed.der
openssl req -new -key rsa.key -subj '/CN=Req/emailAddress=r@example.com' \
  -addext 'subjectAltName=DNS:req.example' -outform DER -out req.der
openssl req -new -key rsa.key -subj '/CN=leaf.example' -out leaf.csr
printf 'basicConstraints=CA:FALSE\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x00FF01 -days 10 -extfile leaf.ext -out leaf.pem
openssl x509 -in leaf.pem -outform DER -out leaf.der
# A CA database for crl and ocsp.
mkdir -p db && touch db/index.txt && echo 1000 > db/serial && echo 1000 > db/crlnumber
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=db/index.txt\nserial=db/serial\ncrlnumber=db/crlnumber\n' > ca.cnf
printf 'new_certs_dir=db\ncertificate=ca.pem\nprivate_key=ca.key\ndefault_md=sha256\n' >> ca.cnf
printf 'default_days=5\ndefault_crl_days=5\npolicy=p\n[p]\ncommonName=supplied\n' >> ca.cnf
openssl ca -batch -config ca.cnf -in leaf.csr -out good.pem -notext
openssl req -new -key rsa.key -subj '/CN=revoked.example' -out rev.csr
openssl ca -batch -config ca.cnf -in rev.csr -out revoked.pem -notext
openssl x509 -in good.pem -outform DER -out good.der
openssl ca -batch -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise
openssl ca -batch -config ca.cnf -gencrl -out crl.pem
openssl crl -in crl.pem -outform DER -out crl.der
openssl ocsp -issuer ca.pem -cert good.pem -cert revoked.pem -serial 0x4242 -no_nonce -reqout req.ocsp
openssl ocsp -index db/index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem -reqin req.ocsp -respout resp.ocsp
)SH";
    }

    // Private because tests work on the copy in dir and leave the shared files as they are.
    lvtest::SharedFixture m_files;
};
