#include "frame/LvSettings.h"

bool LvSettings::m_verboseSsl = false;
bool LvSettings::m_verboseMime = false;
bool LvSettings::m_verboseMimeFields = false;
bool LvSettings::m_verboseProgress = false;
bool LvSettings::m_utf8 = false;
bool LvSettings::m_calledCleanupMemory = false;
