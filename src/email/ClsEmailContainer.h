// One item of an email bundle: the raw MIME text of an email until a full
// email is asked for, the full email once made or handed over, and a light
// email parsed from the header block alone for searching and sorting.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"

class ClsEmail;
class LogBase;
class StringBuffer;
class SystemCerts;

class _clsEmailContainer : public LumvekObject {
public:
    // Null when memory runs out.
    static _clsEmailContainer* createNewEc();
    ~_clsEmailContainer() override;
    _clsEmailContainer(const _clsEmailContainer&) = delete;
    _clsEmailContainer& operator=(const _clsEmailContainer&) = delete;

    // Clears the item, then holds the email (taking the caller's reference).
    void takeEmailObject(ClsEmail* email);
    // Clears the item, then holds the text (taking ownership).
    void takeMime2(StringBuffer* mime);
    void clear();

    // The Bcc recipients of email, which its MIME text does not carry, kept
    // for every email later made from the text.
    void cacheBccAddresses(ClsEmail& email);
    void restoreBccAddresses(ClsEmail& email);

    // Each returns one reference for the caller, or null when no component
    // can be made. The header email is parsed from the header block only.
    ClsEmail* getHeaderReference(bool consumeText, LogBase& log);
    // A text that fails to parse stays in the item; the caller gets a new
    // empty email and the log says why.
    ClsEmail* getFullEmailReference(SystemCerts* certs, bool consumeText, LogBase& log);

private:
    _clsEmailContainer();

    StringBuffer* m_mimeText = nullptr;
    ClsEmail* m_fullEmail = nullptr;
    ClsEmail* m_headerEmail = nullptr;
    ExtPtrArray m_bccCache;
};
