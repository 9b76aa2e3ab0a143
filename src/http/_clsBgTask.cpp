// The background-call state of the HTTP component.
#include "http/_clsBgTask.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekObject.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

_clsBgTask::_clsBgTask() { m_args.setOwnsObjects(true); }

_clsBgTask::~_clsBgTask() {}

void _clsBgTask::get_BgResultData(DataBuffer& out) {
    out.clear();
    out.append(m_bgResultData);
}

void _clsBgTask::get_BgLastErrorText(XString& out) {
    StringBuffer text;
    m_bgLog.getText(text);
    out.setFromSbUtf8(text);
}

bool _clsBgTask::EventLogName(int index, XString& out) {
    StringBuffer text;
    m_eventLog.getEventName(index, text);
    out.setFromSbUtf8(text);
    return true;
}

bool _clsBgTask::EventLogValue(int index, XString& out) {
    StringBuffer text;
    m_eventLog.getEventValue(index, text);
    out.setFromSbUtf8(text);
    return true;
}

XString* _clsBgTask::bgPushXString(XString& text) {
    XString* copy = new (std::nothrow) XString();
    if (!copy) return nullptr;
    copy->copyFromX(text);
    if (!m_args.appendObject(copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

DataBuffer* _clsBgTask::bgPushBinaryData(const DataBuffer& bytes) {
    DataBuffer* copy = new (std::nothrow) DataBuffer();
    if (!copy || !copy->append(bytes) || !m_args.appendObject(copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool _clsBgTask::bgPushObject(ClsBase* object) {
    RefCountedObjectOwner* holder = new (std::nothrow) RefCountedObjectOwner(object);
    if (!holder) return false;
    if (m_args.appendObject(holder)) return true;
    delete holder;
    return false;
}

bool _clsBgTask::bgPushInteger(int value) {
    LumvekInt* boxed = LumvekInt::createNewObject2(value);
    if (!boxed) return false;
    if (m_args.appendObject(boxed)) return true;
    delete boxed;
    return false;
}

bool _clsBgTask::bgPushBool(bool value) { return bgPushInteger(value ? -1 : 0); }

XString* _clsBgTask::bgGetArgXString(int index) { return dynamic_cast<XString*>(m_args.elementAt(index)); }

DataBuffer* _clsBgTask::bgGetArgDataBuffer(int index) { return dynamic_cast<DataBuffer*>(m_args.elementAt(index)); }

ClsBase* _clsBgTask::bgGetArgObject(int index) {
    auto* holder = dynamic_cast<RefCountedObjectOwner*>(m_args.elementAt(index));
    auto* object = holder ? dynamic_cast<ClsBase*>(holder->m_held) : nullptr;
    if (object) object->incRefCount();
    return object;
}

int _clsBgTask::bgGetArgInt(int index) {
    auto* boxed = dynamic_cast<LumvekInt*>(m_args.elementAt(index));
    return boxed ? boxed->m_value : 0;
}

bool _clsBgTask::bgGetArgBool(int index) { return bgGetArgInt(index) != 0; }

bool _clsBgTask::checkBgTaskRunning(LogBase& log) {
    if (!m_bgRunning) return true;
    log.LogError("Cannot do this while background HTTP task on this object instance is running.");
    log.LeaveContext();
    return false;
}
