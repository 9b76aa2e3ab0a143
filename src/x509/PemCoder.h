// One PEM block taken out of a text: its label, its RFC 1421 header fields
// (Proc-Type, DEK-Info, ...) and its base64 body. The block is kept as a
// MIME-style text: a Content-Transfer-Encoding line, the block's own header
// lines, an empty line and the body. The text may hold key material and is
// wiped when replaced or destroyed.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"

class DataBuffer;
class LogBase;

class PemCoder {
public:
    PemCoder();
    virtual ~PemCoder();
    PemCoder(const PemCoder&) = delete;
    PemCoder& operator=(const PemCoder&) = delete;

    // The first BEGIN marker and the first END marker of the text
    // ("-----" or the four-dash form of SSH2 public key files).
    bool loadPemSb(const StringBuffer& text, LogBase& log);
    bool loadPemFile(XString& path, LogBase& log);
    bool loadPemString(XString& text, LogBase& log);

    // The decoded body; false when there is none.
    bool getPemBody(DataBuffer& out);
    void get_EncapsulationBoundaryMsg(XString& out);
    // The DEK-Info cipher name (up to its first comma).
    void get_EncryptAlgorithm(XString& out);
    // The DEK-Info IV (hex after its first comma), decoded.
    void get_IV(DataBuffer& out);
    // Proc-Type says ENCRYPTED (any case).
    bool isOpenSshEncrypted();

private:
    // The value of a header line "name:" at the start of the text or of a
    // line, the name compared without case; only the header section.
    bool headerField(const char* name, StringBuffer& out) const;

    StringBuffer m_mimeText;
    XString m_encapsulationBoundaryMsg;
};
