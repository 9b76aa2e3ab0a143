#include "frame/LvTeardown.h"

#include <atomic>

#include "crypto/LumvekRand.h"
#include "crypto/ZipCRC.h"
#include "text/EncodingConvert.h"

namespace {

// Constant-initialised: registration needs no start-up code and may come
// from any thread. The thread pool's step is LvSettings::cleanupMemory's own.
std::atomic<LvTeardown::Function> g_steps[LvTeardown::kNumSteps] = {
    {nullptr},                          // thread pool
    {nullptr},                          // web cache
    {nullptr},                          // DNS cache
    {nullptr},                          // trusted roots
    {nullptr},                          // system trusted roots
    {nullptr},                          // predefined JSON
    {nullptr},                          // JSON arena spare chunks
    {&EncodingConvert::cleanupMemory},  // code-page tables
    {&ZipCRC::cleanupMemory},           // zip CRC table
    {&LumvekRand::cleanupMemory},       // random generator
};

}  // namespace

void LvTeardown::registerStep(Step step, Function fn) {
    if (step >= 0 && step < kNumSteps) g_steps[step].store(fn);
}

void LvTeardown::runSteps(Step first, Step last) {
    for (int i = first; i <= last && i < kNumSteps; ++i) {
        if (Function fn = g_steps[i].load()) fn();
    }
}
