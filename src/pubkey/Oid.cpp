#include "pubkey/Oid.h"

#include "core/StringBuffer.h"

bool Oid::setByLongs(const unsigned int* arcs, int count) {
    if (!arcs || count <= 0 || count > kMaxArcs) return false;
    for (int i = 0; i < count; ++i) m_arcs[i] = arcs[i];
    m_numArcs = count;
    return true;
}

void Oid::getString(StringBuffer& out) const {
    for (int i = 0; i < m_numArcs; ++i) {
        if (i) out.appendChar('.');
        out.append(static_cast<unsigned>(m_arcs[i]));
    }
}
