// Markers for a wrong validity word and a damaged object. They do nothing:
// each caller carries on with its own safe fallback, and a call only marks
// where the fault was met (a place for a debugger breakpoint).
#pragma once

namespace lvfault {

void badObject(const char* text = nullptr);
void corruptObject(const char* text = nullptr);

}  // namespace lvfault
