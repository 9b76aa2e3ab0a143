// The steps of the process teardown (LvSettings::cleanupMemory), in their
// fixed order. The steps of the frame and of the subsystems below it are
// built in; a later subsystem registers its own step when it first builds
// its global, so a global never built has nothing to tear down.
#pragma once

class LvTeardown {
public:
    enum Step {
        kThreadPool,
        kWebCache,
        kDnsCache,
        kTrustedRoots,
        kSystemRoots,
        kPredefinedJson,
        kJsonArena,
        kCodePageTables,
        kZipCrcTable,
        kRandomGenerator,
        kNumSteps
    };
    typedef void (*Function)();

    // Sets the function of one step; registering again replaces it.
    static void registerStep(Step step, Function fn);
    // Runs the registered steps from first to last, both included, in order.
    static void runSteps(Step first, Step last);
};
