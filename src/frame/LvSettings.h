// Process-wide settings read by many subsystems (the public class).
#pragma once

#include "lumvek/LvSettings.h"
