#include "core/lvParamSet.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvStr.h"

namespace {

bool nameIs(StringPair& pair, const char* name) {
    StringBuffer* key = pair.getKeyBuf();
    return key && key->equals(name);
}

}  // namespace

_lvParamSet::_lvParamSet() { m_params.setOwnsObjects(true); }

_lvParamSet::~_lvParamSet() { clearAllParams(); }

_lvParamSet* _lvParamSet::createNewObject() { return new (std::nothrow) _lvParamSet(); }

StringPair* _lvParamSet::pairAt(int i) const { return static_cast<StringPair*>(m_params.elementAt(i)); }

bool _lvParamSet::appendPair(const char* name, const char* value) { return m_params.appendStringPair(name, value); }

bool _lvParamSet::addParam(const char* name, const char* value, bool allowDuplicates) {
    if (!name) return false;
    if (!allowDuplicates) removeParam(name, true);
    return appendPair(name, value);
}

int _lvParamSet::indexOfParam(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < m_params.getSize(); ++i) {
        StringPair* pair = pairAt(i);
        if (pair && nameIs(*pair, name)) return i;
    }
    return -1;
}

bool _lvParamSet::getParam(const char* name, StringBuffer& out) const {
    const int i = indexOfParam(name);
    return i >= 0 && out.append(pairAt(i)->getValue());
}

bool _lvParamSet::getParamByIndex(int i, StringBuffer& nameOut, StringBuffer& valueOut) const {
    StringPair* pair = i >= 0 ? pairAt(i) : nullptr;
    if (!pair) return false;
    return nameOut.append(pair->getKey()) && valueOut.append(pair->getValue());
}

bool _lvParamSet::removeParam(const char* name, bool all) {
    if (!name) return false;
    for (int i = 0; i < m_params.getSize();) {
        StringPair* pair = pairAt(i);
        if (pair && nameIs(*pair, name)) {
            LumvekObject::deleteObject(m_params.removeAt(i));
            if (!all) break;
        } else {
            ++i;
        }
    }
    return true;
}

void _lvParamSet::clearAllParams() { m_params.removeAllObjects(); }

bool _lvParamSet::substituteParams(StringBuffer& text) const {
    for (int i = 0; i < m_params.getSize(); ++i) {
        StringPair* pair = pairAt(i);
        if (!pair) return false;
        text.replaceAllOccurances(pair->getKey(), pair->getValue());
    }
    return true;
}

void _lvParamSet::sortParams(bool ascending) {
    m_params.sortExtArray(ascending ? kByNameAscending : kByNameDescending, *this);
}

int _lvParamSet::qsortCompare(int kind, const void* a, const void* b) {
    if (kind != kByNameAscending && kind != kByNameDescending) return 0;
    if (!a || !b) return 0;
    const StringPair* pa = *static_cast<StringPair* const*>(a);
    const StringPair* pb = *static_cast<StringPair* const*>(b);
    if (!pa || !pb) return 0;
    const int c = lvStrCmp(pa->getKey(), pb->getKey());
    return kind == kByNameAscending ? c : -c;
}

bool _lvParamSet::copyFrom(const _lvParamSet& other) {
    if (&other == this) return true;
    clearAllParams();
    for (int i = 0; i < other.m_params.getSize(); ++i) {
        StringPair* pair = other.pairAt(i);
        if (pair && !appendPair(pair->getKey(), pair->getValue())) return false;
    }
    return true;
}
