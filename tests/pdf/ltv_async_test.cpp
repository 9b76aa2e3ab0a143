// AddVerificationInfo and GetDss through the public wrapper and C
// functions, also as a task on the shared pool: the task's result is the
// synchronous call's, and so is the DSS it writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PdfPki.h"
#include "core/XString.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvPdfU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPdfU.h"
#include "lumvek/LvTaskU.h"
#include "TestPaths.h"

namespace {

class U16 {
public:
    explicit U16(const std::string& utf8) { m_text.appendUtf8(utf8.c_str()); }
    // The pointer belongs to m_text. A temporary U16 lives to the end of the full expression, long
    // enough for the call it is passed to; a pointer kept longer would dangle.
    operator const uint16_t*() { return m_text.getUtf16i_xe(); }

private:
    XString m_text;
};

// The number of certificates GetDss reports for the file; -1 on failure.
int dssCerts(const std::string& file) {
    std::unique_ptr<LvPdfU> pdf(LvPdfU::createNew());
    LvJsonObjectU json;
    if (!pdf->LoadFile(U16(file)) || !pdf->GetDss(json)) return -1;
    return json.SizeOfArray(U16("/Certs"));
}

TEST(PdfLtvPublic, AsyncTaskGivesTheSynchronousResult) {
    ASSERT_TRUE(pdftest::pki().ok);
    TempDir dir;
    const std::string base = dir.file("base.pdf"), signedFile = dir.file("signed.pdf");
    ASSERT_EQ(
        runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py base " + base).status, 0);
    ASSERT_EQ(runTool("pdfsig -nssdir sql:" + pdftest::pki().path("db") + " -add-signature -nick rsa " + base + " " +
                      signedFile + " >/dev/null 2>&1")
                  .status,
              0);
    LvJsonObjectU options;
    // The signed file is the case that succeeds, the unsigned base the one that fails; the task
    // has to report both outcomes.
    for (const std::string& in : {signedFile, base}) {
        SCOPED_TRACE(in);
        std::unique_ptr<LvPdfU> pdf(LvPdfU::createNew());
        ASSERT_TRUE(pdf->LoadFile(U16(in)));
        const std::string direct = dir.file("direct.pdf"), pooled = dir.file("pooled.pdf");
        // Both rounds use the same two names, and an output left by the first must not pass for
        // one of the second.
        std::remove(direct.c_str());
        std::remove(pooled.c_str());
        const bool expected = pdf->AddVerificationInfo(options, U16(direct));
        EXPECT_EQ(expected, in == signedFile);

        // The U16 temporary is gone when this statement ends, before Run starts the task.
        std::unique_ptr<LvTaskU> task(pdf->AddVerificationInfoAsync(options, U16(pooled)));
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->Run());
        // The result is read after the wait has succeeded; the limit is 120000 milliseconds.
        ASSERT_TRUE(task->Wait(120000));
        EXPECT_TRUE(task->get_Finished());
        EXPECT_EQ(task->GetResultBool(), expected);
        if (!expected) continue;
        EXPECT_EQ(dssCerts(pooled), dssCerts(direct));
        // Two failures would also compare equal, as -1 and -1, so at least one certificate is
        // required.
        EXPECT_GE(dssCerts(pooled), 1);
        const std::vector<pdftest::PdfsigVerdict> verdicts = pdftest::pdfsig(pooled);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_TRUE(verdicts[0].valid);
    }
}

TEST(PdfLtvPublic, CFunctionsCheckTheirArguments) {
    LvPdfU* h = LvPdfU_CreateW();
    ASSERT_TRUE(h);
    // Set to true first: the call with a null options object must return before it touches this
    // flag.
    LvPdfU_putLastMethodSuccessW(h, true);
    EXPECT_FALSE(LvPdfU_AddVerificationInfoW(h, nullptr, U16("/nonexistent/out.pdf")));
    EXPECT_TRUE(LvPdfU_getLastMethodSuccessW(h));
    EXPECT_FALSE(LvPdfU_AddVerificationInfoW(nullptr, nullptr, nullptr));
    EXPECT_EQ(LvPdfU_AddVerificationInfoAsyncW(h, nullptr, nullptr), nullptr);
    EXPECT_FALSE(LvPdfU_GetDssW(h, nullptr));
    LvJsonObjectU* json = LvJsonObjectU_CreateW();
    // No document was loaded, yet GetDss succeeds once it has an object to fill.
    EXPECT_TRUE(LvPdfU_GetDssW(h, json));
    LvJsonObjectU_DisposeW(json);
    LvPdfU_DisposeW(h);
}

}  // namespace
