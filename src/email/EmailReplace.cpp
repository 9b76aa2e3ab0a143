// Replacement patterns: pairs of a pattern and its replacement applied to a
// copy of an email (bodies of text parts, header values, addresses), so one
// prepared email can go out many times with personal values.
#include <cstring>
#include <initializer_list>

#include "core/LogBase.h"
#include "core/StringPair.h"
#include "email/Email2.h"

namespace {

// A replacement may not carry a line break into a header value, where it
// would start a field of its own.
void withoutLineBreaks(const char* value, StringBuffer& out) {
    out.setString(value);
    out.replaceChar5("\r\n", ' ');
}

}  // namespace

void Email2::replaceStringsSb(const ExtPtrArray& patterns, StringBuffer& text) {
    for (int i = 0; i < patterns.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(patterns.elementAt(i));
        if (pair && *pair->getKey()) text.replaceAllOccurances(pair->getKey(), pair->getValue());
    }
}

Email2* Email2::cloneAndReplace_v3(bool shareLargeBodies, const ExtPtrArray& patterns, LogBase& log) {
    if (!isValid()) return nullptr;
    LogContextExitor ctx(log, "cloneAndReplace");
    Email2* clone = clone_v3(shareLargeBodies, log);
    if (clone) clone->replaceStrings(patterns, log);
    return clone;
}

void Email2::replaceStrings(const ExtPtrArray& patterns, LogBase& log) {
    if (!isValid() || patterns.getSize() == 0) return;
    LogContextExitor ctx(log, "replaceStrings");
    replaceStringsInPart(patterns, log, 0);
}

void Email2::replaceStringsInPart(const ExtPtrArray& patterns, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    for (int i = 0; i < patterns.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(patterns.elementAt(i));
        if (!pair || !*pair->getKey()) continue;
        const char* key = pair->getKey();
        if (m_contentType.m_mediaType.beginsWithIgnoreCase("text")) {
            StringBuffer body;
            body.append(m_body);
            if (body.replaceAllOccurances(key, pair->getValue()) > 0) {
                m_body.clear();
                m_body.append(body);
            }
        }
        // A key that spans a line break matches only inside bodies.
        if (strpbrk(key, "\r\n")) continue;
        StringBuffer value;
        withoutLineBreaks(pair->getValue(), value);
        // The Content-Type stays: its boundary is cached apart from the field.
        StringBuffer contentType;
        const bool hadType = m_header.getMimeFieldUtf8("Content-Type", contentType);
        m_header.replacePattern(key, value.getString(), log);
        if (hadType) m_header.replaceMimeFieldUtf8("Content-Type", contentType.getString(), log);
        msg().from.replaceString(key, value.getString());
        for (ExtPtrArray* list : {&msg().to, &msg().cc, &msg().bcc})
            for (int j = 0; j < list->getSize(); ++j)
                if (auto* a = static_cast<_lvEmailAddress*>(list->elementAt(j)))
                    a->replaceString(key, value.getString());
    }
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (Email2* c = getPart(i)) c->replaceStringsInPart(patterns, log, depth + 1);
}
