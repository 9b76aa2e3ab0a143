// The pending objects of one operation, withdrawn when it ends.
#pragma once

#include <cstdint>
#include <vector>

#include "core/RefCountedObject.h"
#include "pdf/_lvPdf.h"

// What one signing or update stages: withdrawn when the call ends, and the pending
// objects queued before it put back as they were, so the loaded document
// and its pending changes stay as they were and the next signing starts
// afresh.
class StagedObjects {
public:
    explicit StagedObjects(_lvPdf& pdf) : m_pdf(pdf), m_lastObjNum(pdf.m_lastObjNum) {
        for (int i = 0; i < pdf.m_pendingUpdates.getSize(); ++i) {
            RefCountedObject* obj = pdf.m_pendingUpdates.elementAt(i);
            if (!obj) continue;
            obj->incRefCount();
            m_saved.push_back(obj);
        }
    }
    ~StagedObjects() {
        m_pdf.m_pendingUpdates.removeAllObjects();
        for (RefCountedObject* obj : m_saved)
            if (!m_pdf.m_pendingUpdates.appendRefCounted(obj)) obj->decRefCount();
        m_pdf.m_lastObjNum = m_lastObjNum;
    }
    StagedObjects(const StagedObjects&) = delete;
    StagedObjects& operator=(const StagedObjects&) = delete;

private:
    _lvPdf& m_pdf;
    std::vector<RefCountedObject*> m_saved;
    uint32_t m_lastObjNum;
};
