#include "core/LogDefaults.h"

namespace {

const LogDefaults::Switches kUnbound{nullptr, nullptr, nullptr, nullptr};

}  // namespace

std::atomic<const LogDefaults::Switches*> LogDefaults::s_switches{&kUnbound};

void LogDefaults::bind(const Switches& switches) {
    static Switches bound;
    bound = switches;
    s_switches.store(&bound);
}

void LogDefaults::setVerboseProgress() {
    if (bool* flag = s_switches.load()->verboseProgress) *flag = true;
}
