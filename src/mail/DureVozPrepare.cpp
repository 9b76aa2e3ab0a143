// Preparing an email for sending (a copy with the internal control fields
// acted on and removed and a fresh Message-ID) and rendering it as the MIME
// that would be sent.
#include <memory>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/CryptDefs.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mail/ClsDureVoz.h"
#include "pkcs/CmsOptions.h"
#include "platform/Psdk.h"
#include "platform/lvIoParams.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

constexpr const char* kReceiptField = "ZOD-ReturnReceipt";
constexpr const char* kDistListField = "ZOD-FileDistList";
constexpr const char* kBccField = "ZOD-Bcc";
constexpr unsigned kVerboseMimeLimit = 4999;

}  // namespace

Email2* ClsDureVoz::createEmailForSending(ClsEmail& email, LogBase& log) {
    if (!email.checkObjectValidity()) return nullptr;
    LogContextExitor ctx(log, "createEmailForSending");
    Email2* root = email.get_email2_careful();
    if (!root) {
        log.LogError("Internal email is null");
        return nullptr;
    }
    if (m_autoGenMessageId) {
        log.LogInfo("Auto-generating Message-ID");
        // On the caller's email too, so that it shows the Message-ID sent.
        root->generateMessageID(log);
    } else {
        log.LogInfo("Not auto-generating Message-ID");
    }
    Email2* copy;
    if (email.hasReplaceStrings()) {
        copy = email.cloneWithReplacements(false, log);
        if (!copy) log.LogError("Failed to clone with replacements.");
    } else {
        copy = root->clone_v3(false, log);
    }
    if (!copy) return nullptr;

    StringBuffer value;
    if (copy->getHeaderFieldUtf8(kReceiptField, value, log) && value.equals("YES")) {
        StringBuffer existing;
        copy->getHeaderFieldUtf8("Disposition-Notification-To", existing, log);
        existing.trim2();
        if (existing.getSize() == 0) {
            StringBuffer from;
            copy->getFromAddrUtf8(from);
            StringBuffer notify("<");
            notify.append(from);
            notify.append(">");
            copy->setHeaderField("Disposition-Notification-To", notify.getString(), log);
        }
        copy->removeHeaderField(kReceiptField);
    }
    value.clear();
    if (copy->getHeaderFieldUtf8(kDistListField, value, log)) {
        log.LogError(
            "Error: Found ZOD-FileDistList header that should not be present at this point in the email sending "
            "process.");
        log.LogDataSb("distListFilePath", value);
        copy->removeHeaderField(kDistListField);
    }
    copy->removeHeaderField("ZOD-Bounce-Address");
    copy->removeHeaderField("Return-Path");
    value.clear();
    if (copy->getHeaderFieldUtf8(kBccField, value, log)) {
        if (value.getSize()) copy->setHeaderField("Bcc", value.getString(), log);
        copy->removeHeaderField(kBccField);
    }

    _lvEmailCommon* common = copy->getCommon();
    if (common && (common->m_sendSigned || common->m_sendEncrypted)) return createSecureEmail(email, copy, log);
    return copy;
}

Email2* ClsDureVoz::createSecureEmail(ClsEmail& email, Email2* copy, LogBase& log) {
    std::unique_ptr<Email2> result(copy);
    LogContextExitor ctx(log, "createSecureEmail");
    // Read now: re-reading the signed content starts the record's send
    // flags afresh.
    const bool sign = result->getCommon()->m_sendSigned, encrypt = result->getCommon()->m_sendEncrypted;
    log.LogDataLong("sendSigned", sign ? 1 : 0);
    log.LogDataLong("sendEncrypted", encrypt ? 1 : 0);
    SystemCerts* certs = getSystemCertsPtr();
    if (!certs) {
        log.LogError("No certificate store for signing or encrypting.");
        return nullptr;
    }
    mergeSysCerts(email, log);

    if (sign) {
        StringBuffer hashName;
        if (!CryptDefs::hashAlg_intToStr(email.signingHashAlgId(), hashName)) hashName.setString("sha256");
        result->setMicalg(hashName.getString(), log);
        _clsCades cades;
        const bool pss = email.signingAlgPss();
        std::unique_ptr<Email2> signedForm(
            m_opaqueSigning ? result->createSignedData(m_embedCertChain, m_includeRootCert, pss, cades,
                                                       m_p7mSigFilename.getUtf8(), *certs, log)
                            : result->createMultipartSigned(m_embedCertChain, m_includeRootCert, pss, cades,
                                                            m_p7sSigFilename.getUtf8(), *certs, log));
        if (!signedForm) return nullptr;
        // The detached form is a bare part: it takes the addresses here.
        if (!m_opaqueSigning) signedForm->copyRecipients(*result);
        result = std::move(signedForm);
    }
    if (encrypt) {
        std::unique_ptr<Email2> encrypted(result->createPkcs7Mime(
            email.pkcs7CryptAlgId(), email.get_Pkcs7KeyLength(), email.oaepHashId(), email.oaepMgfHashId(),
            !email.get_OaepPadding(), m_p7mEncryptFilename.getUtf8(), *certs, log));
        if (!encrypted) return nullptr;
        result = std::move(encrypted);
    }
    return result.release();
}

Email2* ClsDureVoz::renderToMime_pt1(ClsEmail& email, LogBase& log) {
    LogContextExitor ctx(log, "renderToMime_pt1");
    Email2* prepared = createEmailForSending(email, log);
    if (!prepared) {
        log.LogError("Failed to prepare email");
        return nullptr;
    }
    if (prepared->hasHeaderField("DKIM-Signature", log) || prepared->hasHeaderField("DomainKey-Signature", log)) {
        log.LogError("Warning: DKIM/DomainKey signatures will become invalid when email is sent by calling SendEmail.");
        log.LogError("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods.");
    }
    prepared->removeHeaderField("return-path");
    return prepared;
}

bool ClsDureVoz::renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log) {
    if (!email.checkObjectValidity()) return false;
    LogContextExitor ctx(log, "renderToMime");
    out.clear();
    const uint32_t start = Psdk::getTickCount();
    Email2* prepared = renderToMime_pt1(email, log);
    if (!prepared) return false;
    LogNull quiet;
    const unsigned estimate = prepared->getEmailSize(quiet) + 2048;
    out.expectNumBytes(estimate);
    log.LogDataUint32("szMimeEstimate", estimate);
    _lvIoParams io(nullptr);
    const bool ok = prepared->assembleMimeBody2(out, nullptr, false, "ZOD-", io, log, 0, false);
    delete prepared;
    log.LogDataUint32("renderToMime", Psdk::getTickCount() - start);
    return ok;
}

bool ClsDureVoz::renderToMimeSb(const char* methodName, ClsEmail& email, StringBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, methodName);
    m_log.clearLastJsonData();
    if (!email.verifyEmailObject(false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor emailLock(&email);
    const bool ok = renderToMime(email, out, m_log);
    if (ok && m_log.m_verboseLogging && out.getSize() <= kVerboseMimeLimit) {
        StringBuffer qp;
        ContentCoding cc;
        cc.encodeQuotedPrintable(reinterpret_cast<const unsigned char*>(out.getString()), out.getSize(), qp);
        m_log.LogDataSb("mimeQP", qp);
    }
    logSuccessFailure(ok);
    return ok;
}

// The rendered bytes as text: 7-bit MIME is read as UTF-8, other bytes by
// the email's charset.
void ClsDureVoz::mimeToText(ClsEmail& email, StringBuffer& mime, XString& out) {
    if (mime.is7bit(50000)) {
        out.appendSbUtf8(mime);
        return;
    }
    XString charset;
    email.get_Charset(charset);
    charset.trim2();
    if (charset.isEmpty())
        out.appendAnsi(mime.getString());
    else if (charset.equalsIgnoreCaseUtf8("utf-8"))
        out.appendSbUtf8(mime);
    else
        out.appendFromEncoding(mime.getString(), charset.getUtf8());
}

bool ClsDureVoz::RenderToMime(ClsEmail& email, XString& out) {
    out.clear();
    StringBuffer mime;
    if (!renderToMimeSb("RenderToMime", email, mime)) return false;
    mimeToText(email, mime, out);
    return true;
}

bool ClsDureVoz::RenderToMimeSb(ClsEmail& email, ClsStringBuilder& sb) {
    StringBuffer mime;
    if (!renderToMimeSb("RenderToMimeSb", email, mime)) return false;
    CritSecExitor sbLock(&sb);
    mimeToText(email, mime, sb.m_str);
    return true;
}

bool ClsDureVoz::RenderToMimeBd(ClsEmail& email, ClsBinData& bd) {
    StringBuffer mime;
    if (!renderToMimeSb("RenderToMimeBd", email, mime)) return false;
    CritSecExitor bdLock(&bd);
    return bd.m_data.append(mime);
}

bool ClsDureVoz::RenderToMimeBytes(ClsEmail& email, DataBuffer& out) {
    out.clear();
    StringBuffer mime;
    if (!renderToMimeSb("RenderToMimeBytes", email, mime)) return false;
    return out.append(mime);
}

void ClsDureVoz::logEmailRecipients(ClsEmail& email, LogBase& log) {
    Email2* root = email.checkObjectValidity() ? email.get_email2_careful() : nullptr;
    if (!root) return;
    LogContextExitor ctx(log, "Recipients");
    static const struct {
        int kind;
        const char* count;
        const char* name;
    } kinds[] = {{1, "NumTo", "To"}, {2, "NumCC", "CC"}, {3, "NumBCC", "BCC"}};
    for (const auto& k : kinds) {
        const int n = root->getNumRecipients(k.kind);
        log.LogDataLong(k.count, n);
        StringBuffer address;
        for (int i = 0; i < n; ++i) {
            address.clear();
            if (root->getRecipientAddrUtf8(k.kind, i, address)) log.LogDataSb(k.name, address);
        }
    }
}
