// SignPdf through the public wrapper and C functions, also as a task on
// the shared pool: the task's result is SignPdf's, and its file is one
// pdfsig accepts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "lumvek/C_LvPdfU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPdfU.h"
#include "lumvek/LvTaskU.h"
#include "TestPaths.h"

namespace {

// Signs one document directly and again as a pooled task, with a certificate and without, and
// requires the task to report the direct call's result. When there is a signer, pdfsig must also
// accept the file written by the task. A second test passes null handles and arguments to the C
// functions. The U16 here keeps its text in an XString and hands out that object's UTF-16 pointer,
// so the pointer must not outlive it.
class U16 {
public:
    explicit U16(const std::string& utf8) { m_text.appendUtf8(utf8.c_str()); }
    operator const uint16_t*() { return m_text.getUtf16i_xe(); }

private:
    XString m_text;
};

TEST(PdfSignPublic, AsyncTaskGivesSignPdfsResult) {
    ASSERT_TRUE(pdftest::pki().ok);
    TempDir dir;
    ASSERT_EQ(runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py base " +
                      dir.file("in.pdf"))
                  .status,
              0);
    LvJsonObjectU options;
    ASSERT_TRUE(options.Load(U16("{\"invisibleSignature\":true,\"reason\":\"on the pool\"}")));

    for (bool withSigner : {true, false}) {
        SCOPED_TRACE(withSigner ? "signer" : "no signer");
        // Each round gets its own component; a shared one would carry the first round's
        // certificate into the round that must fail for lack of one.
        std::unique_ptr<LvPdfU> pdf(LvPdfU::createNew());
        ASSERT_TRUE(pdf->LoadFile(U16(dir.file("in.pdf"))));
        if (withSigner) {
            LvCertU cert;
            ASSERT_TRUE(cert.LoadPfxFile(U16(pdftest::pki().path("rsa.p12")), U16("p")));
            ASSERT_TRUE(pdf->SetSigningCert(cert));
        }
        const std::string direct = dir.file("direct.pdf"), pooled = dir.file("pooled.pdf");
        const bool expected = pdf->SignPdf(options, U16(direct));
        EXPECT_EQ(expected, withSigner);

        std::unique_ptr<LvTaskU> task(pdf->SignPdfAsync(options, U16(pooled)));
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->Run());
        // The result and the output file are read only after the wait, limited to 120000
        // milliseconds, has reported completion.
        ASSERT_TRUE(task->Wait(120000));
        EXPECT_TRUE(task->get_Finished());
        EXPECT_EQ(task->GetResultBool(), expected);
        if (!withSigner) continue;
        const std::vector<pdftest::PdfsigVerdict> verdicts = pdftest::pdfsig(pooled);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_TRUE(verdicts[0].valid);
        EXPECT_TRUE(verdicts[0].total);
    }
}

TEST(PdfSignPublic, CFunctionsCheckTheirArguments) {
    LvPdfU* h = LvPdfU_CreateW();
    ASSERT_TRUE(h);
    LvPdfU_putLastMethodSuccessW(h, true);
    EXPECT_FALSE(LvPdfU_SignPdfW(h, nullptr, U16("/nonexistent/out.pdf")));
    // The flag was set to true beforehand and is still true: the null argument is refused before
    // the method itself runs and could record a failure.
    EXPECT_TRUE(LvPdfU_getLastMethodSuccessW(h));
    EXPECT_FALSE(LvPdfU_SignPdfW(nullptr, nullptr, nullptr));
    EXPECT_EQ(LvPdfU_SignPdfAsyncW(h, nullptr, nullptr), nullptr);
    EXPECT_FALSE(LvPdfU_SetSigningCertW(h, nullptr));
    LvPdfU_DisposeW(h);
}

}  // namespace
