// One parsed Reference of a signature, and the external data the
// application supplies for references that point outside the document.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class ClsXml;
class LogBase;

// Why the last reference check failed.
enum DSigRefFail {
    kRefOk = 0,
    kRefDigestMismatch = 1,
    kRefNoExternalData = 2,
    kRefNoSuchReference = 3,
    kRefCanonFailed = 5,
    kRefOther = 99,
};

class DSigReference {
public:
    DSigReference() {}
    virtual ~DSigReference() {}

    // Fills the fields from a Reference element.
    bool parseReference(ClsXml& reference, LogBase& log);
    // The digest of DigestMethod; -1 for one that is not supported, which
    // fails the reference rather than being digested with another.
    int getHashAlg() const;

    bool m_uriOmitted = true;
    StringBuffer m_uri;
    StringBuffer m_id;
    StringBuffer m_digestMethod;
    StringBuffer m_transforms;  // the Transforms element as XML, or empty
    StringBuffer m_digestValue;
};

class DSigRefExternalData : public LumvekObject {
public:
    DataBuffer m_data;
    XString m_path;  // read at check time when m_data is empty
};

// The external data of one signature, by reference index.
class DSigExternalData : public LumvekObject {
public:
    DSigExternalData() { m_refs.setOwnsObjects(true); }
    ExtPtrArray m_refs;
};
