/*
 * Answers attachment lookups from a cached list of parts. The list is rebuilt when the root or the
 * process-wide change count differs from the last walk. An index has no lock of its own, so
 * callers must serialize its use.
 */
#include "email/AttachmentIndex.h"

#include <atomic>

#include "core/ExtPtrArray.h"
#include "email/Email2.h"

namespace {

// Starts at 1 so that an unused index, whose stamp is 0, cannot match.
std::atomic<uint64_t> g_changes{1};

}  // namespace

void AttachmentIndex::noteChange() { g_changes.fetch_add(1, std::memory_order_relaxed); }

void AttachmentIndex::refresh(Email2& root, LogBase& log) {
    const uint64_t now = g_changes.load(std::memory_order_relaxed);
    if (m_root == &root && m_stamp == now) return;
    ExtPtrArray list;
    root.attachmentIterate2(root.isMultipartMixedForAttachmentPurposes(), list, -1, log);
    m_parts.clear();
    m_parts.reserve(static_cast<size_t>(list.getSize()));
    for (int i = 0; i < list.getSize(); ++i) m_parts.push_back(static_cast<Email2*>(list.elementAt(i)));
    m_root = &root;
    m_stamp = now;
}

int AttachmentIndex::count(Email2& root, LogBase& log) {
    if (!root.isValid()) return 0;
    refresh(root, log);
    return static_cast<int>(m_parts.size());
}

Email2* AttachmentIndex::at(Email2& root, int index, LogBase& log) {
    if (!root.isValid() || index < 0) return nullptr;
    refresh(root, log);
    return static_cast<size_t>(index) < m_parts.size() ? m_parts[static_cast<size_t>(index)] : nullptr;
}
