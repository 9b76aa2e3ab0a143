// Signature schemes: what the codes mean, what is offered, and the hash a
// CertificateVerify uses.
#include <gtest/gtest.h>

#include "core/DataBuffer.h"
#include "tls/TlsSignatureScheme.h"

TEST(TlsSignatureSchemes, CodesOfferedListAndChoice) {
    const TlsSignatureScheme* ed = TlsSignatureSchemes::find(0x0807);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->keyType, TlsSignatureScheme::kEd25519);
    EXPECT_EQ(ed->hashId, 0);
    EXPECT_TRUE(TlsSignatureSchemes::find(0x0804)->pss);
    EXPECT_EQ(TlsSignatureSchemes::find(0x0403)->hashId, 7);
    EXPECT_EQ(TlsSignatureSchemes::find(0x0808), nullptr);  // Ed448 is not supported

    DataBuffer list;
    TlsSignatureSchemes::offeredList(false, false, list);
    EXPECT_EQ(list.getSize(), 26u);
    EXPECT_EQ(list.byteAt(0), 0x08);
    EXPECT_EQ(list.byteAt(1), 0x07);
    for (unsigned i = 0; i < list.getSize(); i += 2) EXPECT_NE(list.byteAt(i), 0x01) << "MD5 offered";
    list.clear();
    TlsSignatureSchemes::offeredList(true, true, list);
    EXPECT_EQ(list.getSize(), 32u);

    // The server offers (RSA, SHA-256) and (RSA, SHA-1): SHA-256 is used.
    const int sigs[] = {1, 1, 3}, hashes[] = {2, 4, 1};
    int hashId = 0;
    ASSERT_TRUE(TlsSignatureSchemes::chooseCertVerifyHash(1, sigs, hashes, 3, false, hashId));
    EXPECT_EQ(hashId, 7);
    // ECDSA with only MD5 on offer: refused unless MD5 is allowed.
    EXPECT_FALSE(TlsSignatureSchemes::chooseCertVerifyHash(3, sigs, hashes, 3, false, hashId));
    ASSERT_TRUE(TlsSignatureSchemes::chooseCertVerifyHash(3, sigs, hashes, 3, true, hashId));
    EXPECT_EQ(hashId, 5);
}
