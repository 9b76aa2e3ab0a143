#include "json/PredefinedJson.h"

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"
#include "frame/LvTeardown.h"
#include "platform/Psdk.h"

_lvHashMap* PredefinedJson::m_predefined = nullptr;
LumvekCritSec* PredefinedJson::m_critSec = nullptr;
std::atomic<bool> PredefinedJson::m_initializing(false);
std::atomic<bool> PredefinedJson::m_initialized(false);
std::atomic<bool> PredefinedJson::m_finalized(false);

void PredefinedJson::checkInitialize() {
    if (m_finalized || m_initialized) return;
    bool expected = false;
    if (!m_initializing.compare_exchange_strong(expected, true)) {
        // Another thread is making the table: wait about a second for it.
        for (int i = 0; i < 201 && !m_initialized; ++i) Psdk::sleepMs(5);
        return;
    }
    m_critSec = LumvekCritSec::createNewCritSec();
    // Without a lock the flag stays set and the registry stays unusable.
    if (!m_critSec) return;
    LvTeardown::registerStep(LvTeardown::kPredefinedJson, &PredefinedJson::cleanupMemory);
    {
        CritSecExitor cs(m_critSec);
        m_predefined = _lvHashMap::createNewObject(521);
        m_initialized = true;
    }
    m_initializing = false;
}

bool PredefinedJson::getPredefinedJson(const char* name, StringBuffer& out, LogBase&) {
    out.clear();
    if (m_finalized || !name) return false;
    checkInitialize();
    if (!m_initialized || !m_critSec || !m_predefined) return false;
    CritSecExitor cs(m_critSec);
    return m_predefined && m_predefined->hashLookupString(name, out);
}

bool PredefinedJson::addPredefinedJson(const char* name, const char* json, LogBase&) {
    if (m_finalized || !name) return false;
    checkInitialize();
    if (!m_initialized || !m_critSec || !m_predefined) return false;
    CritSecExitor cs(m_critSec);
    return m_predefined && m_predefined->hashInsertString(name, json ? json : "");
}

void PredefinedJson::cleanupMemory() {
    if (m_finalized || !m_critSec) return;
    m_finalized = true;
    {
        CritSecExitor cs(m_critSec);
        delete m_predefined;
        m_predefined = nullptr;
    }
    delete m_critSec;
    m_critSec = nullptr;
}
