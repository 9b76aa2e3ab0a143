// The ordered header fields of one entity, email or request: read from raw
// text (any line ends, folded lines, 8-bit text in an unknown code page,
// encoded words), looked up by name, edited, and written back.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "mime/MimeField.h"

class ClsXml;
class LogBase;
class StringBuffer;

class MimeHeader : public NonRefCountedObj {
public:
    MimeHeader();
    ~MimeHeader() override;
    MimeHeader(const MimeHeader&) = delete;
    MimeHeader& operator=(const MimeHeader&) = delete;

    // Replaces every field with those of text[0, n). The header ends at the
    // first endMarker (CR LF CR LF when null) or the repaired forms of it.
    void loadMimeHeaderText(const char* text, unsigned n, const char* endMarker, int knownCodePage,
                            const StringBuffer& charsetClue, LogBase& log);
    bool cloneMimeHeader(const MimeHeader& source, LogBase& log);
    void copyMimeHeaderFrom(const MimeHeader& source, LogBase& log);
    void copyMimeHeaderFrom2(const MimeHeader& source, LogBase& log);
    void addFrom(const MimeHeader& source, LogBase& log);
    void clear();
    int getDetectedCP() const { return m_detectedCodePage; }

    int getNumFields() const { return m_fields.getSize(); }
    MimeField* getMimeField(int index) const;
    bool getFieldNameUtf8(int index, StringBuffer& out) const;
    bool getFieldValueUtf8(int index, StringBuffer& out) const;
    bool hasField(const char* name) const { return getMimeFieldByName(name) != nullptr; }
    MimeField* getMimeFieldByName(const char* name) const;
    bool getMimeFieldUtf8(const char* name, StringBuffer& out) const;
    // The same for a name given by its first nameLength bytes.
    bool getMimeFieldUtf8_2(const char* name, unsigned nameLength, StringBuffer& out) const;
    bool getMimeFieldStartingWith(const char* name, const char* prefix, StringBuffer& out) const;
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase& log) const;
    bool hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value) const;
    // One parameter of a field's value (quotes removed); out is emptied.
    bool getSubFieldUtf8(const char* name, const char* attribute, StringBuffer& out) const;
    unsigned getMimeHeaderSize() const;
    // The progress cost of sending the header: 60 per field.
    unsigned getSendCost() const { return 60u * static_cast<unsigned>(m_fields.getSize()); }

    void addMimeField(const char* name, const char* value, bool prepend, LogBase& log);
    void addMimeFieldAllowEmpty(const char* name, const char* value, LogBase& log);
    void appendMimeField(MimeField* field);
    void prependMimeField(MimeField* field);
    // A Content-Type replaces the one already held; other fields append.
    void appendMf_noDupContentType(MimeField* field, LogBase& log);
    void replaceMimeFieldUtf8_a(const char* name, const char* value, bool prepend, bool allowEmpty, LogBase& log);
    void replaceMimeFieldUtf8(const char* name, const char* value, LogBase& log) {
        replaceMimeFieldUtf8_a(name, value, false, false, log);
    }
    MimeField* getFirstAndRemoveDuplicates(const char* name);
    void removeMimeField(const char* name, bool all);
    void removeMimeFieldAtIndex(int index);
    void removeHeadersBeginningWith(const char* prefix);
    void removeEmpty();
    void removeHeaderFieldsAfterSig();
    void moveToBottom(const char* name, LogBase& log);
    void collapseMultiple(const char* name, LogBase& log);
    void replacePattern(const char* pattern, const char* replacement, LogBase& log);
    void setAllowEncoding(bool allow);
    // The Content-Type's boundary, added when a multipart type lacks one.
    bool getAddBoundary(StringBuffer& out, LogBase& log);

    // Appends the fields as lines joined by CR LF (no CR LF after the last).
    void getMimeHeader(StringBuffer& out, const char* skipPrefix, int codePage, bool onlyContentFields, LogBase& log);
    bool emitSpecificMimeHeader(const char* name, StringBuffer& out, int codePage, LogBase& log);
    void logMimeHeader(LogBase& log) const;
    // A child "header" holding each field's XML form, then "bcc" when given.
    bool mimeHeaderToXml(ClsXml& xml, int codePage, const ExtPtrArray* bccAddresses, LogBase& log);

    // HTTP request forms (MimeHeaderHttp.cpp): named fields first, in a
    // fixed order, then the rest.
    void getHttpQuickRequestHdr(StringBuffer& out, const char* verb, int codePage, bool allowGzip,
                                bool admitContentType, const char* extraLines, LogBase& log);
    void getMimeHeaderHttp2(StringBuffer& out, int codePage, bool skipContentType, bool skipContentLength,
                            bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                            bool skipContentTransferEncoding, LogBase& log);
    void getMimeHeaderHttp3(StringBuffer& out, int codePage, const char* cookieLines, const char* contentTypeLine,
                            const char* contentLengthLine, bool expect100, LogBase& log);

    int m_detectedCodePage = 0;
    ExtPtrArray m_fields;
    bool m_foldFields = true;
    MimeControl m_control;

private:
    int detectCodePage(const char* header, unsigned n, int knownCodePage, const StringBuffer& charsetClue,
                       LogBase& log) const;
    void endField(StringBuffer& text, LogBase& log);
    // Writes one field as a request line (folding off when m_foldFields is).
    void writeHttpLine(MimeField& field, StringBuffer& out, int codePage, LogBase& log);
};
