// Attached messages ("message/rfc822" parts), digest members and leaf parts
// of a type; the generated email file name.
#include <atomic>
#include <cstdio>
#include <deque>
#include <initializer_list>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "crypto/LumvekRand.h"
#include "email/Email2.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"

namespace {

constexpr int kMaxMessageDepth = 64;

bool isMessagePart(const Email2& p) { return p.m_contentType.m_mediaType.equalsIgnoreCase("message/rfc822"); }

// The parsed attached message: a tree on a record of its own, so that its
// S/MIME facts, signers and send flags never land on the outer email.
Email2* parseMessage(Email2& part, bool unwrap, SystemCerts* certs, LogBase& log) {
    DataBuffer body;
    part.getEffectiveBodyData(body, log);
    if (part.m_subParts.getSize() == 0 && body.getSize() == 0) body.append(part.m_body);
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    if (!common) return nullptr;
    common->incRefCount();
    Email2* root = Email2::createFromMimeText2(common, text, true, unwrap, certs, log, false);
    common->decRefCount();
    return root;
}

}  // namespace

Email2* Email2::createRfc822AttachedMessage(_lvEmailCommon* common, const DataBuffer& mime, LogBase& log) {
    Email2* part = createNewObject(common);
    if (!part) return nullptr;
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID", "Content-transfer-encoding"})
        part->removeHeaderField(f);
    part->setContentTypeUtf8("message/rfc822", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    part->m_encoding.clear();
    part->m_body.append(mime);
    return part;
}

bool Email2::attachMessage(const DataBuffer& mime, LogBase& log) {
    if (!isValid() || !m_common) return false;
    Email2* part = createRfc822AttachedMessage(m_common, mime, log);
    if (!part) return false;
    StringBuffer type;
    return addAttachment(part, type, log);
}

// Visits the message parts in the order counting and extracting see them;
// visit returns true to stop.
template <class Visit>
bool Email2::forEachMessagePart(Visit& visit, int depth, bool asSubPart) {
    if (!isValid() || depth > kMaxMessageDepth) return false;
    if (isMessagePart(*this)) return visit(*this, asSubPart);
    const bool mixedOrReport = isMultipartMixed() || isMultipartReport();
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* sub = getPart(i);
        if (!sub) continue;
        if (mixedOrReport) {
            if (isMessagePart(*sub)) {
                if (visit(*sub, true)) return true;
            } else if (sub->isMultipartMixed() && sub->forEachMessagePart(visit, depth + 1, false)) {
                return true;
            }
        } else if (sub->forEachMessagePart(visit, depth + 1, false)) {
            return true;
        }
    }
    return false;
}

int Email2::getNumAttachedMessages(LogBase& log) {
    int count = 0;
    auto visit = [&](Email2& part, bool asSubPart) {
        log.LogDataSb("contentType", part.m_contentType.m_mediaType);
        log.LogInfo(asSubPart ? "Found attached message." : "Found message attachment.");
        ++count;
        return false;
    };
    forEachMessagePart(visit, 0, false);
    return count;
}

Email2* Email2::getAttachedMessage(int index, int& counter, bool unwrap, SystemCerts* certs, LogBase& log) {
    LogContextExitor ctx(log, "getAttachedMessage");
    Email2* found = nullptr;
    auto visit = [&](Email2& part, bool) {
        if (counter++ != index) return false;
        found = &part;
        return true;
    };
    forEachMessagePart(visit, 0, false);
    return found ? parseMessage(*found, unwrap, certs, log) : nullptr;
}

bool Email2::getAttachedMessageAttr(int index, int& counter, const char* fieldName, const char* attrName, LogBase& log,
                                    StringBuffer& out) {
    out.clear();
    Email2* found = nullptr;
    auto visit = [&](Email2& part, bool) {
        if (counter++ != index) return false;
        found = &part;
        return true;
    };
    forEachMessagePart(visit, 0, false);
    if (!found) return false;
    if (lvStrEqualsIgnoreCase(fieldName, "Content-Disposition") && lvStrEqualsIgnoreCase(attrName, "filename")) {
        out.append(found->m_filename);
    } else {
        XString value;
        found->getHeaderFieldAttr(fieldName, attrName, value, log);
        out.append(value.getUtf8());
    }
    return out.getSize() != 0;
}

bool Email2::removeAttachedMessage(int index, int depth) {
    if (!isValid() || depth > kMaxMessageDepth || isMessagePart(*this)) return false;
    if (isMultipartMixed() || isMultipartReport()) {
        int local = 0;
        for (int i = 0; i < m_subParts.getSize(); ++i) {
            Email2* sub = getPart(i);
            if (!sub) continue;
            if (isMessagePart(*sub)) {
                if (local++ == index) {
                    delete m_subParts.removeAt(i);
                    return true;
                }
            } else if (sub->isMultipartMixed() && sub->removeAttachedMessage(index, depth + 1)) {
                return true;
            }
        }
        return false;
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* sub = getPart(i);
        if (sub && sub->removeAttachedMessage(index, depth + 1)) return true;
    }
    return false;
}

bool Email2::removeAttachedMessages() {
    bool any = false;
    while (removeAttachedMessage(0, 0)) any = true;
    return any;
}

int Email2::getNumDigests() const {
    int n = 0;
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (const Email2* sub = getPart(i); sub && isMessagePart(*sub)) ++n;
    return n;
}

Email2* Email2::getNthDigest(int index, SystemCerts* certs, LogBase& log) {
    if (index < 0 || index > 10000 || !isMultipartDigest() || !m_common) return nullptr;
    int n = 0;
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* sub = getPart(i);
        if (!sub || !isMessagePart(*sub)) continue;
        if (n++ == index) return parseMessage(*sub, true, certs, log);
    }
    return nullptr;
}

Email2* Email2::getNthPartOfType(int index, const char* contentType, bool inlineOnly, bool excludeAttachments,
                                 int& count, LogBase& log) {
    LogContextExitor ctx(log, "getNthPartOfType");
    count = 0;
    if (!isValid() || !contentType) return nullptr;
    if (m_subParts.getSize() == 0) {
        if (index == 0 && m_contentType.m_mediaType.equalsIgnoreCase(contentType)) {
            count = 1;
            return this;
        }
        return nullptr;
    }
    // Breadth-first, leaves only; the queue bounds the work by the tree.
    std::deque<Email2*> queue;
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (Email2* sub = getPart(i)) queue.push_back(sub);
    while (!queue.empty()) {
        Email2* p = queue.front();
        queue.pop_front();
        if (p->m_subParts.getSize()) {
            for (int i = 0; i < p->m_subParts.getSize(); ++i)
                if (Email2* sub = p->getPart(i)) queue.push_back(sub);
            continue;
        }
        if (!p->m_contentType.m_mediaType.equalsIgnoreCase(contentType)) continue;
        if (inlineOnly ? !p->m_disposition.equalsIgnoreCase("inline")
                       : excludeAttachments && p->m_disposition.equalsIgnoreCase("attachment"))
            continue;
        if (count++ == index) return p;
    }
    return nullptr;
}

void Email2::genEmailFilename2(const LumvekSysTime& when, StringBuffer& out) {
    // Shared by every thread: each name takes its own number.
    static std::atomic<unsigned> counter{0};
    const unsigned ticks = Psdk::getTickCount() & 0xFFFFFFu;
    Psdk::sleepMs(1);
    unsigned char random[4] = {0, 0, 0, 0};
    LumvekRand::randomBytes(sizeof random, random);
    unsigned n = counter.load();
    while (!counter.compare_exchange_weak(n, n >= 999 ? 0 : n + 1)) {}
    char name[80];
    snprintf(name, sizeof name, "e_%04u%02u%02u_%02u%02u%02u_%06x%03x%02X%02X%02X%02X.eml", when.m_year, when.m_month,
             when.m_day, when.m_hour, when.m_minute, when.m_second, ticks, n, random[0], random[1], random[2],
             random[3]);
    out.append(name);
}

void Email2::genEmailFilename(StringBuffer& out) const { genEmailFilename2(msg().date, out); }
