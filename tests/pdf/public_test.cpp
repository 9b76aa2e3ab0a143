// The PDF component through its C++ wrapper and C functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "lumvek/C_LvPdfU.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPdfU.h"
#include "lumvek/LvString.h"
#include "TestPaths.h"

namespace {

// Drives the PDF component end to end, first through the C++ wrapper classes and then through the
// flat C functions. A shell step makes a self-signed certificate and a signed PDF in a temporary
// directory; the wrapper loads that file, verifies the signature and reads out the signer and the
// signed content, and the same file then goes in again as bytes and through a C handle. Text
// crosses the interface as zero-terminated UTF-16, so U16 and utf8 convert it on the way in and
// out.
class U16 {
public:
    explicit U16(const std::string& utf8) {
        XString x;
        x.setFromUtf8(utf8.c_str());
        const uint16_t* p = x.getUtf16i_xe();
        while (*p) m_units.push_back(*p++);
        // The copy loop stops at the terminator without storing it, so it is added back here. The
        // pointer handed out belongs to this vector and is good only while the U16 lives; a
        // temporary in an argument list lasts until the call has returned.
        m_units.push_back(0);
    }
    operator const uint16_t*() const { return m_units.data(); }

private:
    std::vector<uint16_t> m_units;
};

std::string utf8(const uint16_t* p) {
    // A null pointer becomes an empty text, so the result can be streamed into a failure message.
    if (!p) return "";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

}  // namespace

TEST(PdfPublic, WrapperReachesTheComponent) {
    TempDir dir;
    ASSERT_EQ(runTool("cd " + dir.path() +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 30"
                      " -subj /CN=WrapperSigner >/dev/null 2>&1 && /usr/bin/python3 " +
                      std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py signed s.pdf c.pem k.pem -")
                  .status,
              0);
    std::unique_ptr<LvPdfU> pdf(LvPdfU::createNew());
    ASSERT_TRUE(pdf->LoadFile(U16(dir.file("s.pdf")))) << utf8(pdf->lastErrorText());
    EXPECT_EQ(pdf->get_NumSignatures(), 1);
    EXPECT_EQ(pdf->get_NumPages(), 1);
    LvJsonObjectU json;
    EXPECT_TRUE(pdf->VerifySignature(0, json)) << utf8(pdf->lastErrorText());
    EXPECT_TRUE(json.BoolOf(U16("validated")));
    EXPECT_FALSE(json.BoolOf(U16("signerTrusted")));  // self-signed
    LvCertU cert;
    ASSERT_TRUE(pdf->GetSignerCert(0, cert));
    EXPECT_EQ(utf8(cert.subjectCN()), "WrapperSigner");
    LvBinDataU content;
    EXPECT_TRUE(pdf->GetSignatureContent(0, content));
    EXPECT_GT(content.get_NumBytes(), 1000);
    LvJsonObjectU unsignedFields;
    EXPECT_TRUE(pdf->GetUnsignedSigFields(unsignedFields));
    std::unique_ptr<LvJsonObjectU> last(pdf->LastJsonData());
    ASSERT_TRUE(last);

    // The bytes leave the binary-data object.
    LvBinDataU bytes;
    ASSERT_TRUE(bytes.LoadFile(U16(dir.file("s.pdf"))));
    EXPECT_TRUE(pdf->LoadBd(bytes));
    EXPECT_EQ(bytes.get_NumBytes(), 0);

    // Null handles and arguments call nothing.
    EXPECT_EQ(LvPdfU_getNumPagesW(nullptr), -1);
    EXPECT_FALSE(LvPdfU_LoadFileW(nullptr, U16(dir.file("s.pdf"))));
    LvPdfU* h = LvPdfU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(LvPdfU_VerifySignatureW(h, 0, nullptr));
    EXPECT_TRUE(LvPdfU_LoadFileW(h, U16(dir.file("s.pdf"))));
    EXPECT_EQ(LvPdfU_getNumSignaturesW(h), 1);
    LvPdfU_DisposeW(h);
}
