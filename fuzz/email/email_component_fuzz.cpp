// Outside bytes through the email component's loaders (bytes and an EML
// file), then every reader of bodies, attachments and related items, and
// the MIME written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/LogBase.h"
#include "email/ClsEmail.h"

namespace {

// Loads the same bytes into a new email object by two routes, from memory and then through a
// temporary file, and puts each object through the same series of readers. Results are dropped, so
// a failed load or read does not end the run.
void readEverything(ClsEmail& e) {
    XString out, charset;
    charset.setFromUtf8("utf-8");
    DataBuffer bytes;
    e.GetMime(out);
    e.GetMimeBinary(bytes);
    e.GetPlainTextBody(out);
    e.GetHtmlBody(out);
    e.get_Body(out);
    e.get_Subject(out);
    e.get_From(out);
    // The count comes from the input, so the fixed cap keeps a message with very many parts from
    // making a run slow.
    for (int i = 0; i < e.get_NumAlternatives() && i < 8; ++i) e.GetAlternativeBody(i, out);
    for (int i = 0; i < e.get_NumAttachments() && i < 16; ++i) {
        e.GetAttachmentData(i, bytes);
        e.GetAttachmentFilename(i, out);
        e.GetAttachmentStringCrLf(i, charset, out);
        e.GetAttachmentSize(i);
    }
    for (int i = 0; i < e.get_NumRelatedItems() && i < 16; ++i) {
        e.GetRelatedData(i, bytes);
        e.GetRelatedContentID(i, out);
    }
    XString fix;
    fix.setFromUtf8("FixRelated");
    e.ApplyFixups(fix);
    e.GetMimeBinary(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Built once per process; the process id keeps fuzzers running in parallel from overwriting
    // each other's file.
    static const std::string path = "/tmp/lv_fuzz_email_" + std::to_string(getpid()) + ".eml";
    for (int how = 0; how < 2; ++how) {
        ClsEmail* e = ClsEmail::createNewCls();
        if (!e) return 0;
        if (how == 0) {
            DataBuffer bytes;
            bytes.append(data, static_cast<uint32_t>(size));
            e->SetFromMimeBytes(bytes);
        } else if (FILE* f = fopen(path.c_str(), "wb")) {
            fwrite(data, 1, size, f);
            // Closing flushes the buffered bytes, so it must come before LoadEml opens the path.
            fclose(f);
            XString p;
            p.setFromUtf8(path.c_str());
            e->LoadEml(p);
        }
        readEverything(*e);
        e->deleteSelf();
    }
    return 0;
}
