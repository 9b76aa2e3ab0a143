// LvTask: the narrow-text wrapper of an asynchronous task: text is
// UTF-8 while the Utf8 flag is set, ANSI otherwise. Every member first checks
// that the task is there and alive, and otherwise answers false, 0 or null
// (GetResultInt: -1) or does nothing.
// Each member forwards to the task the wrapper holds; the task itself is
// described with LvTaskU, the form the Async methods return.
#pragma once

#include <stdint.h>

#include "lumvek/LvMultiByteBase.h"

class ClsTask;
class LvByteData;
class LvString;

class LV_EXPORT LvTask : public LvMultiByteBase {
public:
    LvTask();
    // A copy holds no task; assignment changes nothing.
    LvTask(const LvTask&);
    LvTask& operator=(const LvTask&);
    ~LvTask() override;

    // Null when memory runs out.
    static LvTask* createNew();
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
    const char* resultErrorText();
    void get_ResultType(LvString& out);
    const char* resultType();
    void get_Status(LvString& out);
    const char* status();
    void get_UserData(LvString& out);
    const char* userData();
    // Null sets an empty text.
    void put_UserData(const char* text);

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
    const char* getResultString();
    const char* resultString();
    bool GetResultBytes(LvByteData& out);
    bool CopyResultBytes(LvByteData& out);
    bool ProgressInfoName(int index, LvString& out);
    const char* progressInfoName(int index);
    bool ProgressInfoValue(int index, LvString& out);
    const char* progressInfoValue(int index);

private:
    ClsTask* task();
};
