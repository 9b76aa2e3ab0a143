#include "xml/TreeInfo.h"

#include <atomic>
#include <new>

#include "platform/Psdk.h"
#include "xml/TreeNode.h"

namespace {

// Document ids: the first document of the process is 100.
std::atomic<int32_t> NextTreeID{100};

}  // namespace

TreeInfo::TreeInfo()
    : m_validity(kAlive),
      m_emitBom(false),
      m_emitCompact(false),
      m_root(nullptr),
      m_treeId(NextTreeID.fetch_add(1)),
      m_treeRefCount(0)
{
    m_styleSheets.setOwnsObjects(true);
}

TreeInfo::~TreeInfo()
{
    if (m_validity != kAlive) Psdk::badObjectFound("TreeInfo");
    deleteTreeNodes();
    m_validity = kDead;
    m_root = nullptr;
}

TreeInfo* TreeInfo::createNewObject() { return new (std::nothrow) TreeInfo(); }

void TreeInfo::deleteTreeNodes()
{
    TreeNode* root = m_root;
    m_root = nullptr;
    TreeNode::deleteTree(root);
}

void TreeInfo::appendStyleInfoToString(StringBuffer& out) const
{
    const int n = m_styleSheets.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sheet = m_styleSheets.sbAt(i);
        if (!sheet) continue;
        out.append(*sheet);
        out.appendChar2('\r', '\n');
    }
}
