// The narrow-text task wrapper: its members over lvtask's shared forms.
#include "lumvek/LvTask.h"

#include "frame/LvTaskForms.h"

LvTask::LvTask() { lvw::attach(*this, ClsTask::createNewCls()); }
LvTask::LvTask(const LvTask&) {}
LvTask& LvTask::operator=(const LvTask&) { return *this; }
LvTask::~LvTask() {}

LvTask* LvTask::createNew() { return lvw::createWrapper<LvTask>(); }
void LvTask::inject(void* impl) { lvtask::inject(*this, impl); }
ClsTask* LvTask::task() { return lvtask::liveTask(*this); }

void LvTask::dispose() {
    if (ClsTask* t = task()) t->dotNetDispose();
}

bool LvTask::get_Finished() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Finished(); });
}
bool LvTask::get_Inert() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Inert(); });
}
bool LvTask::get_Live() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Live(); });
}
bool LvTask::get_TaskSuccess() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_TaskSuccess(); });
}
bool LvTask::get_KeepProgressLog() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_KeepProgressLog(); });
}
void LvTask::put_KeepProgressLog(bool keep) {
    if (ClsTask* t = task()) t->put_KeepProgressLog(keep);
}
int LvTask::get_HeartbeatMs() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_HeartbeatMs(); });
}
void LvTask::put_HeartbeatMs(int ms) {
    if (ClsTask* t = task()) t->put_HeartbeatMs(ms);
}
int LvTask::get_PercentDone() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_PercentDone(); });
}
int LvTask::get_ProgressLogSize() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_ProgressLogSize(); });
}
int LvTask::get_StatusInt() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_StatusInt(); });
}
int LvTask::get_TaskId() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_TaskId(); });
}

void LvTask::get_ResultErrorText(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_ResultErrorText(x); });
}
const char* LvTask::resultErrorText() {
    return lvtask::ringText(*this, [&](LvString& s) { get_ResultErrorText(s); });
}
void LvTask::get_ResultType(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_ResultType(x); });
}
const char* LvTask::resultType() {
    return lvtask::ringText(*this, [&](LvString& s) { get_ResultType(s); });
}
void LvTask::get_Status(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_Status(x); });
}
const char* LvTask::status() {
    return lvtask::ringText(*this, [&](LvString& s) { get_Status(s); });
}
void LvTask::get_UserData(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_UserData(x); });
}
const char* LvTask::userData() {
    return lvtask::ringText(*this, [&](LvString& s) { get_UserData(s); });
}
void LvTask::put_UserData(const char* text) {
    ClsTask* t = task();
    if (!t) return;
    XString x;
    lvtask::textIn(*this, text, x);
    t->put_UserData(x);
}

bool LvTask::Run() {
    return lvtask::callSuccess(*this, [](ClsTask& t) { return t.Run(); });
}
bool LvTask::RunSynchronously() {
    return lvtask::callSuccess(*this, [](ClsTask& t) { return t.RunSynchronously(); });
}
bool LvTask::Wait(int maxWaitMs) {
    return lvtask::callSuccess(*this, [&](ClsTask& t) { return t.Wait(maxWaitMs); });
}
bool LvTask::Cancel() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.Cancel(); });
}
void LvTask::ClearProgressLog() {
    lvtask::callVoid(*this, [](ClsTask& t) { t.ClearProgressLog(); });
}
void LvTask::RemoveProgressInfo(int index) {
    lvtask::callVoid(*this, [&](ClsTask& t) { t.RemoveProgressInfo(index); });
}
void LvTask::SleepMs(int ms) {
    lvtask::callVoid(*this, [&](ClsTask& t) { t.SleepMs(ms); });
}

bool LvTask::GetResultBool() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.GetResultBool(); });
}
int LvTask::GetResultInt() {
    return lvtask::get(*this, -1, [](ClsTask& t) { return t.GetResultInt(); });
}
bool LvTask::GetResultString(LvString& out) {
    return lvtask::textResult(*this, out, [](ClsTask& t, XString& x) { return t.GetResultString(x); });
}
const char* LvTask::getResultString() {
    return lvtask::ringResult(*this, [&](LvString& s) { return GetResultString(s); });
}
const char* LvTask::resultString() { return getResultString(); }
bool LvTask::GetResultBytes(LvByteData& out) {
    return lvtask::bytesResult(*this, out, [](ClsTask& t, DataBuffer& b) { return t.GetResultBytes(b); });
}
bool LvTask::CopyResultBytes(LvByteData& out) {
    return lvtask::bytesResult(*this, out, [](ClsTask& t, DataBuffer& b) { return t.CopyResultBytes(b); });
}
bool LvTask::ProgressInfoName(int index, LvString& out) {
    return lvtask::textResult(*this, out, [&](ClsTask& t, XString& x) { return t.ProgressInfoName(index, x); });
}
const char* LvTask::progressInfoName(int index) {
    return lvtask::ringResult(*this, [&](LvString& s) { return ProgressInfoName(index, s); });
}
bool LvTask::ProgressInfoValue(int index, LvString& out) {
    return lvtask::textResult(*this, out, [&](ClsTask& t, XString& x) { return t.ProgressInfoValue(index, x); });
}
const char* LvTask::progressInfoValue(int index) {
    return lvtask::ringResult(*this, [&](LvString& s) { return ProgressInfoValue(index, s); });
}
