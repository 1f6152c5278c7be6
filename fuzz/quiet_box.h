// Boxes would only fill the fuzzer's log: the library finds this presenter
// among the target's exports and shows nothing. Each target is one source
// file, which includes this once.
#pragma once

#include "platform/win_types.h"

extern "C" __attribute__((visibility("default"), used)) void vornPresentMessageBox(const char*, const char*, UINT) {}
