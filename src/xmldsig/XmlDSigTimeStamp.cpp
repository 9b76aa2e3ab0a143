#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSig.h"

bool ClsXmlDSig::HasEncapsulatedTimeStamp() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasEncapsulatedTimeStamp");
    return hasEncapsulatedTimeStamp(m_log);
}

bool ClsXmlDSig::hasEncapsulatedTimeStamp(LogBase& log) {
    LogContextExitor ctx(log, "hasEncapsulatedTimeStamp");
    log.LogDataLong("numSignatures", m_signatures.getSize());
    log.LogDataLong("selector", m_selector);
    ClsXml* sig = selectedSignature();
    if (!sig) {
        log.LogError("No signature at the selector index.");
        return false;
    }
    ClsXml* found = sig->searchForTag(nullptr, "*:EncapsulatedTimeStamp");
    if (!found) {
        log.LogError("No EncapsulatedTimestamp.");
        return false;
    }
    found->deleteSelf();
    return true;
}

bool ClsXmlDSig::AddEncapsulatedTimeStamp(ClsJsonObject& options, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEncapsulatedTimeStamp");
    if (!checkClsArg(&options, m_log) || !checkClsArg(&out, m_log)) return false;
    out.Clear();
    if (!selectedSignature()) {
        m_log.LogError("No signature at the selector index.");
        logSuccessFailure(false);
        return false;
    }
    LogNull quiet;
    if (hasEncapsulatedTimeStamp(quiet)) {
        m_log.LogError("Already has an EncapsulatedTimeStamp.");
        logSuccessFailure(false);
        return false;
    }
    // The token request and its insertion into the unsigned properties are
    // not part of this build yet: fail rather than return the document
    // unchanged as if stamped.
    m_log.LogError("Adding an encapsulated time stamp is not available in this build.");
    logSuccessFailure(false);
    return false;
}
