// Moved to core; kept until every include names the new place.
#pragma once

#include "core/LogBase.h"
