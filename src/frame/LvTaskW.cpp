// The wide-text task wrapper: its members over lvtask's shared forms.
#include "lumvek/LvTaskW.h"

#include "frame/LvTaskForms.h"

LvTaskW::LvTaskW() { lvw::attach(*this, ClsTask::createNewCls()); }
LvTaskW::LvTaskW(const LvTaskW&) {}
LvTaskW& LvTaskW::operator=(const LvTaskW&) { return *this; }
LvTaskW::~LvTaskW() {}

LvTaskW* LvTaskW::createNew() { return lvw::createWrapper<LvTaskW>(); }
void LvTaskW::inject(void* impl) { lvtask::inject(*this, impl); }
ClsTask* LvTaskW::task() { return lvtask::liveTask(*this); }

void LvTaskW::dispose() {
    if (ClsTask* t = task()) t->dotNetDispose();
}

bool LvTaskW::get_Finished() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Finished(); });
}
bool LvTaskW::get_Inert() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Inert(); });
}
bool LvTaskW::get_Live() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_Live(); });
}
bool LvTaskW::get_TaskSuccess() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_TaskSuccess(); });
}
bool LvTaskW::get_KeepProgressLog() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.get_KeepProgressLog(); });
}
void LvTaskW::put_KeepProgressLog(bool keep) {
    if (ClsTask* t = task()) t->put_KeepProgressLog(keep);
}
int LvTaskW::get_HeartbeatMs() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_HeartbeatMs(); });
}
void LvTaskW::put_HeartbeatMs(int ms) {
    if (ClsTask* t = task()) t->put_HeartbeatMs(ms);
}
int LvTaskW::get_PercentDone() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_PercentDone(); });
}
int LvTaskW::get_ProgressLogSize() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_ProgressLogSize(); });
}
int LvTaskW::get_StatusInt() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_StatusInt(); });
}
int LvTaskW::get_TaskId() {
    return lvtask::get(*this, 0, [](ClsTask& t) { return t.get_TaskId(); });
}

void LvTaskW::get_ResultErrorText(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_ResultErrorText(x); });
}
const wchar_t* LvTaskW::resultErrorText() {
    return lvtask::ringText(*this, [&](LvString& s) { get_ResultErrorText(s); });
}
void LvTaskW::get_ResultType(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_ResultType(x); });
}
const wchar_t* LvTaskW::resultType() {
    return lvtask::ringText(*this, [&](LvString& s) { get_ResultType(s); });
}
void LvTaskW::get_Status(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_Status(x); });
}
const wchar_t* LvTaskW::status() {
    return lvtask::ringText(*this, [&](LvString& s) { get_Status(s); });
}
void LvTaskW::get_UserData(LvString& out) {
    lvtask::getText(*this, out, [](ClsTask& t, XString& x) { t.get_UserData(x); });
}
const wchar_t* LvTaskW::userData() {
    return lvtask::ringText(*this, [&](LvString& s) { get_UserData(s); });
}
void LvTaskW::put_UserData(const wchar_t* text) {
    ClsTask* t = task();
    if (!t) return;
    XString x;
    lvtask::textIn(*this, text, x);
    t->put_UserData(x);
}

bool LvTaskW::Run() {
    return lvtask::callSuccess(*this, [](ClsTask& t) { return t.Run(); });
}
bool LvTaskW::RunSynchronously() {
    return lvtask::callSuccess(*this, [](ClsTask& t) { return t.RunSynchronously(); });
}
bool LvTaskW::Wait(int maxWaitMs) {
    return lvtask::callSuccess(*this, [&](ClsTask& t) { return t.Wait(maxWaitMs); });
}
bool LvTaskW::Cancel() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.Cancel(); });
}
void LvTaskW::ClearProgressLog() {
    lvtask::callVoid(*this, [](ClsTask& t) { t.ClearProgressLog(); });
}
void LvTaskW::RemoveProgressInfo(int index) {
    lvtask::callVoid(*this, [&](ClsTask& t) { t.RemoveProgressInfo(index); });
}
void LvTaskW::SleepMs(int ms) {
    lvtask::callVoid(*this, [&](ClsTask& t) { t.SleepMs(ms); });
}

bool LvTaskW::GetResultBool() {
    return lvtask::get(*this, false, [](ClsTask& t) { return t.GetResultBool(); });
}
int LvTaskW::GetResultInt() {
    return lvtask::get(*this, -1, [](ClsTask& t) { return t.GetResultInt(); });
}
bool LvTaskW::GetResultString(LvString& out) {
    return lvtask::textResult(*this, out, [](ClsTask& t, XString& x) { return t.GetResultString(x); });
}
const wchar_t* LvTaskW::getResultString() {
    return lvtask::ringResult(*this, [&](LvString& s) { return GetResultString(s); });
}
const wchar_t* LvTaskW::resultString() { return getResultString(); }
bool LvTaskW::GetResultBytes(LvByteData& out) {
    return lvtask::bytesResult(*this, out, [](ClsTask& t, DataBuffer& b) { return t.GetResultBytes(b); });
}
bool LvTaskW::CopyResultBytes(LvByteData& out) {
    return lvtask::bytesResult(*this, out, [](ClsTask& t, DataBuffer& b) { return t.CopyResultBytes(b); });
}
bool LvTaskW::ProgressInfoName(int index, LvString& out) {
    return lvtask::textResult(*this, out, [&](ClsTask& t, XString& x) { return t.ProgressInfoName(index, x); });
}
const wchar_t* LvTaskW::progressInfoName(int index) {
    return lvtask::ringResult(*this, [&](LvString& s) { return ProgressInfoName(index, s); });
}
bool LvTaskW::ProgressInfoValue(int index, LvString& out) {
    return lvtask::textResult(*this, out, [&](ClsTask& t, XString& x) { return t.ProgressInfoValue(index, x); });
}
const wchar_t* LvTaskW::progressInfoValue(int index) {
    return lvtask::ringResult(*this, [&](LvString& s) { return ProgressInfoValue(index, s); });
}
