// The email bundle: an ordered collection of lazy items (raw MIME text or a
// parsed email), searched and sorted by header emails parsed from the
// header block alone, with an XML form that wraps each email's XML form in
// one "email_bundle" element. Every public member takes the bundle lock;
// AddEmail and RemoveEmail then take the email's, bundle first.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "frame/ClsBase.h"
#include "x509/CertPool.h"

class ClsEmail;
class ClsStringArray;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;

class ClsEmailBundle : public ClsBase, public SystemCertsHolder, public LumvekQSorter {
public:
    static constexpr int kClassNumber = 9;

    // Null when memory runs out.
    static ClsEmailBundle* createNewCls();
    ~ClsEmailBundle() override;

    bool _toString(XString& out) override;
    void dotNetDispose() override { clear(); }
    int qsortCompare(int kind, const void* a, const void* b) override;

    int get_MessageCount();
    // A copy of the email's MIME text, with its Bcc recipients kept aside.
    bool AddEmail(ClsEmail& email);
    // Takes the bytes (the caller's buffer is left empty).
    bool AddMimeBytes(DataBuffer& mime);
    // The email the bundle keeps at index, one reference for the caller;
    // the same object on every call.
    ClsEmail* GetEmail(int index);
    bool RemoveEmailByIndex(int index);
    // Removes the first item with the email's UIDL, else its Message-ID.
    bool RemoveEmail(ClsEmail& email);
    ClsEmail* FindByHeader(XString& name, XString& value);
    bool FindMimeByHeader(XString& name, XString& value, XString& outMime);
    ClsStringArray* GetUidls();
    void SortBySubject(bool ascending);
    void SortByDate(bool ascending);
    void SortBySender(bool ascending);
    void SortByRecipient(bool ascending);
    bool GetXml(XString& out);
    bool SaveXml(XString& path);
    bool LoadXml(XString& path);
    bool LoadXmlString(XString& xml);
    void clear();

    // ---- for the mail components ----
    // Takes the component (its reference becomes the item's).
    bool injectEmail(ClsEmail* email, LogBase& log);
    // Takes the text.
    bool InjectMimeSb2(StringBuffer* mime);
    // One mbox message: one level of ">From" quoting is removed.
    bool injectMboxMimeBytes(const char* bytes, unsigned length, LogBase& log);
    ClsEmail* getEmailReference(int index, LogBase& log);
    bool getXml(StringBuffer& out, LogBase& log);
    // Appends every "mime_message" element of the document, in document
    // order, that passes the filter (none when empty); resetDates gives
    // each the current date.
    bool loadXmlEmail(const StringBuffer& xml, const char* filter, bool resetDates, LogBase& log);
    bool loadXmlStringUtf8(const StringBuffer& xml, const char* filter, bool resetDates, LogBase& log) {
        return loadXmlEmail(xml, filter, resetDates, log);
    }
    bool loadXmlFileUtf8(const char* path, const char* filter, bool resetDates, LogBase& log);

private:
    ClsEmailBundle();
    void sortItems(int kind);
    ClsEmail* findByHeader(const char* name, const char* value, LogBase& log);
    bool appendItem(LumvekObject* item);

    ExtPtrArray m_items;
};
