// Test helpers for the email component: a held reference, UTF-8 text in and
// out, and loading or writing MIME bytes.
#pragma once

#include <string>

#include "EmailOracle.h"
#include "email/ClsEmail.h"

struct EmailRef {
    EmailRef() : p(ClsEmail::createNewCls()) {}
    explicit EmailRef(ClsEmail* c) : p(c) {}
    ~EmailRef() {
        if (p) p->deleteSelf();
    }
    EmailRef(const EmailRef&) = delete;
    EmailRef& operator=(const EmailRef&) = delete;
    ClsEmail* operator->() { return p; }
    ClsEmail* p;
};

// Text arguments from UTF-8.
struct Xs : XString {
    explicit Xs(const std::string& s) { setFromUtf8N(s.data(), static_cast<int>(s.size())); }
};

inline std::string S(XString& x) { return std::string(x.getUtf8(), x.getSizeUtf8()); }

inline bool load(EmailRef& e, const std::string& mime) {
    DataBuffer bytes = bufferOf(mime);
    return e->SetFromMimeBytes(bytes);
}

inline std::string mimeOf(EmailRef& e) {
    DataBuffer out;
    e->GetMimeBinary(out);
    return bytesOf(out);
}
