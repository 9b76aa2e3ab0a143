// LvTaskW: the wide-text (wchar_t) wrapper of an asynchronous task, as
// handed to the task-completed handlers of wide event objects.
// Each member forwards to the task the wrapper holds; the task itself is
// described with LvTaskU, the form the Async methods return.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "lumvek/LvWideCharBase.h"

class ClsTask;
class LvByteData;
class LvString;

class LV_EXPORT LvTaskW : public LvWideCharBase {
public:
    LvTaskW();
    // A copy holds no task; assignment changes nothing.
    LvTaskW(const LvTaskW&);
    LvTaskW& operator=(const LvTaskW&);
    ~LvTaskW() override;

    // Null when memory runs out.
    static LvTaskW* createNew();
    // Releases the current task and adopts impl (a task) with the reference
    // the caller holds; null is ignored.
    void inject(void* impl);
    // Releases what the task holds now; the object stays usable.
    void dispose();

    bool get_Finished();
    bool get_Inert();
    bool get_Live();
    bool get_TaskSuccess();
    bool get_KeepProgressLog();
    void put_KeepProgressLog(bool keep);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    int get_PercentDone();
    int get_ProgressLogSize();
    int get_StatusInt();
    int get_TaskId();
    void get_ResultErrorText(LvString& out);
    const wchar_t* resultErrorText();
    void get_ResultType(LvString& out);
    const wchar_t* resultType();
    void get_Status(LvString& out);
    const wchar_t* status();
    void get_UserData(LvString& out);
    const wchar_t* userData();
    // Null sets an empty text.
    void put_UserData(const wchar_t* text);

    bool Run();
    bool RunSynchronously();
    bool Wait(int maxWaitMs);
    bool Cancel();
    void ClearProgressLog();
    void RemoveProgressInfo(int index);
    void SleepMs(int ms);

    bool GetResultBool();
    // -1 without a live task.
    int GetResultInt();
    bool GetResultString(LvString& out);
    const wchar_t* getResultString();
    const wchar_t* resultString();
    bool GetResultBytes(LvByteData& out);
    bool CopyResultBytes(LvByteData& out);
    bool ProgressInfoName(int index, LvString& out);
    const wchar_t* progressInfoName(int index);
    bool ProgressInfoValue(int index, LvString& out);
    const wchar_t* progressInfoValue(int index);

private:
    ClsTask* task();
};
