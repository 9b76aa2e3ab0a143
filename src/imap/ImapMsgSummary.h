// What a summary FETCH tells about one message without downloading it: UID,
// flags, size, header text, the numbered tree of its MIME parts and the parts
// judged to be attachments.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "imap/ImapResultSet.h"

class LogBase;

class ImapMsgPart : public LumvekObject {
public:
    static ImapMsgPart* createNewObject();

    // Judges whether this part, a child of a multipart with parentSubtype,
    // is an attachment; records and returns the verdict.
    bool checkSetAttachment(bool passedAlternative, bool passedRelated, int childIndex,
                            const StringBuffer& parentSubtype, LogBase& log);

    bool m_isAttachment = false;
    StringBuffer m_partNumber;
    StringBuffer m_type;
    StringBuffer m_subtype;
    StringBuffer m_disposition;
    StringBuffer m_exactFilename;
    StringBuffer m_filename;
    StringBuffer m_encoding;
    StringBuffer m_size;
};

class ImapAttachment : public LumvekObject {
public:
    static ImapAttachment* createNewObject();

    StringBuffer m_encoding;
    StringBuffer m_partNumber;
    StringBuffer m_filename;
    int32_t m_size = 0;
};

class ImapMsgSummary : public LumvekObject {
public:
    // Each summary holds at most this many parts; a body with more fails.
    static constexpr int kMaxParts = 10000;

    ImapMsgSummary();
    static ImapMsgSummary* createNewObject();

    // The part to show as the message text (the first text part or related
    // or alternative multipart after the whole body), or null.
    ImapMsgPart* findBestMsgPart(StringBuffer& partNumber) const;
    ImapMsgPart* findMsgPart(const char* partNumber) const;
    ImapMsgPart* partAt(int i) const { return static_cast<ImapMsgPart*>(m_parts.elementAt(i)); }
    ImapAttachment* attachmentAt(int i) const { return static_cast<ImapAttachment*>(m_attachments.elementAt(i)); }
    void logMsgParts(LogBase& log) const;

    uint32_t m_uid = 0;
    // The message sequence number of the FETCH response (0: not known).
    uint32_t m_seqNum = 0;
    bool m_isUid = false;
    StringBuffer m_header;
    ImapFlags m_flags;
    ExtPtrArray m_attachments;
    ExtPtrArray m_parts;
    uint32_t m_totalSize = 0;
};
