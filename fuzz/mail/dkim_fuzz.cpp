// Arbitrary bytes as a signed message or a tag list. The low three bits of
// the first byte pick the job: 0 verifies DKIM signature 0 (or 1) of the
// rest with a pre-loaded 1024-bit key for s._domainkey.lvtest.example, 1
// verifies a DomainKeys signature with it, 2 reads the rest as a tag=value
// list, 4 signs the rest and verifies what it signed (a message signed must
// verify), others count and walk the header fields. Never a fault; a report
// is always one JSON object.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "mail/ClsDkim.h"
#include "mail/DkimFields.h"
#include "net/DnsResponse.h"

namespace {

const char kPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC8B3Eu9AMTJQsqJqxhG37ZHsps\n"
    "ITCUAY6duRAaC6Q/+ZbIknYT+8eXZ1OwzE9J0hPtjBdsysk1jOmcFyMlum2N/k5I\n"
    "OclC6jeCQaGQ19MljfxsKCTjoGp1sFOyz71+vB/7saRd3fLGcQ8HYXzro/qMHort\n"
    "E2AxjWr0F7sXl0dqrwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

// A key pair of the fuzzer's own, for f._domainkey.lvtest.example.
const char kSigningKey[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQCY4kYy3pz6bJ2I552UY9LVne+pw+JXQMfPf5u36Fldk0ALHWZw\n"
    "/U0yCyp2J/YXS4iE428dWTh91G8xKDqhtG/V5pPjbhvStkteiMmRRIXhdzYrCzot\n"
    "m8GN2GmrR6hsPlO0DovmKIGML5886QVW6BU6nF1V4aHnkJoLRk5vPgJ/BQIDAQAB\n"
    "AoGADa+8DxPEw9pzY+0wOzeQiVUhPnZtzdfby2SmIRmo3mqvQg94u0bB4WgEfh1n\n"
    "t4AokZT2vo7dMs6QwbrTPOS1WjJk0ZFmMbftm6cWhCxSKiuoLdGC7Tfku1WEaO4I\n"
    "9pNbQvmoWXpEsdNHe+LHySdAnIt3W/3LXGcpqdUzqDTB9uUCQQDH0asQZ2wwQrEq\n"
    "mvwWcI/lF5j2XDnKDEFRUwH+JcLvm+O/j6vBPF6/T1t588MTxlZ1YXFOH8CpPKUU\n"
    "KFU7Uo5DAkEAw95dnq+YeqGWsQkL0+CWY6JTABu/8kLhhstUZltoaPL3fss4rLpU\n"
    "lFcSr1sPT8I5dAB/g2+OKY32wsYW2ct9FwJAFgjl/1IYWR4RoWwj3mmdRJsckBZN\n"
    "fR1q2of30UnivD+JludF/nIk1J3wrXsXCQg3IoyTTRUtTrxUS+vCsl8BNwJBAILE\n"
    "MKjC/v/QZfTn3zejl4QJWXSXEj1BnaQKl9yGZly66bWDI+FdvR4US+s61iwftY/W\n"
    "zUsI7Vac6wP6kELz8h0CQGuC7Gfp3c6Mpt6kurJtNjKi9S6YPeC+MdPu2Rd534u5\n"
    "/jiB5uEfrvdin3tEfYZ4GL/yDFAqWDwzYRE+rVwU704=\n"
    "-----END RSA PRIVATE KEY-----\n";
const char kSigningPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCY4kYy3pz6bJ2I552UY9LVne+p\n"
    "w+JXQMfPf5u36Fldk0ALHWZw/U0yCyp2J/YXS4iE428dWTh91G8xKDqhtG/V5pPj\n"
    "bhvStkteiMmRRIXhdzYrCzotm8GN2GmrR6hsPlO0DovmKIGML5886QVW6BU6nF1V\n"
    "4aHnkJoLRk5vPgJ/BQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

ClsDkim& component() {
    static ClsDkim* d = [] {
        // Keys of other domains are looked up: at a loopback port nothing
        // answers, so that no input waits on the network.
        LumvekResolve::setNameServer("127.0.0.1", 1);
        ClsDkim* c = ClsDkim::createNewCls();
        XString sel, dom, key;
        sel.setFromUtf8("s");
        dom.setFromUtf8("lvtest.example");
        key.setFromUtf8(kPublicKey);
        if (!c->LoadPublicKey(sel, dom, key)) __builtin_trap();
        return c;
    }();
    return *d;
}

ClsDkim& signer() {
    static ClsDkim* d = [] {
        component();
        ClsDkim* c = ClsDkim::createNewCls();
        XString sel, dom, key, none;
        sel.setFromUtf8("f");
        dom.setFromUtf8("lvtest.example");
        key.setFromUtf8(kSigningPublicKey);
        if (!c->LoadPublicKey(sel, dom, key)) __builtin_trap();
        c->put_DkimSelector(sel);
        c->put_DkimDomain(dom);
        key.setFromUtf8(kSigningKey);
        if (!c->LoadDkimPk(key, none)) __builtin_trap();
        return c;
    }();
    return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    const uint8_t* d = data + 1;
    const size_t n = size - 1;
    switch (data[0] & 7) {
        case 0:
        case 1: {
            ClsDkim& c = component();
            DataBuffer mime;
            mime.append(d, static_cast<uint32_t>(n));
            const bool dkim = (data[0] & 3) == 0;
            const int index = (data[0] >> 3) & 1;
            const int count = dkim ? c.NumDkimSignatures(mime) : c.NumDomainKeySignatures(mime);
            if (dkim)
                c.VerifyDkimSignature(index, mime, nullptr);
            else
                c.VerifyDomainKeySignature(index, mime, nullptr);
            XString report;
            c.get_VerifyInfo(report);
            const char* r = report.getUtf8();
            const size_t len = strlen(r);
            if (len && (r[0] != '{' || r[len - 1] != '}')) __builtin_trap();
            if (count == 0 && len) __builtin_trap();
            break;
        }
        case 2: {
            DkimTags tags;
            if (tags.parse(reinterpret_cast<const char*>(d), n))
                for (const char* name : {"v", "a", "b", "bh", "d", "h", "l", "p", "s"})
                    if (const DkimTags::Tag* t = tags.find(name))
                        if (t->valueBegin > t->valueEnd || t->valueEnd > n) __builtin_trap();
            break;
        }
        case 4: {
            ClsDkim& c = signer();
            DataBuffer mime, out;
            mime.append(d, static_cast<uint32_t>(n));
            if (c.AddDkimSignature(mime, out) && !c.VerifyDkimSignature(0, out, nullptr)) __builtin_trap();
            break;
        }
        default: {
            DkimHeader header(reinterpret_cast<const char*>(d), n);
            size_t last = 0;
            for (const DkimHeader::Field& f : header.fields()) {
                if (f.begin < last || f.end <= f.begin || f.end > n) __builtin_trap();
                last = f.end;
            }
            DkimHeader::Picker picker(header);
            size_t picked = 0;
            while (picker.next("from")) ++picked;
            if (picked != header.count("from")) __builtin_trap();
            break;
        }
    }
    return 0;
}
