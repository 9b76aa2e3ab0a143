/*
 * Empties the string under the lock before its members are destroyed.
 */
#include "text/_tsXString.h"

_tsXString::~_tsXString() {
    enterCriticalSection();
    m_str.clear();
    leaveCriticalSection();
}
