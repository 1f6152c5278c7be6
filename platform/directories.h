// The process's current directory, read only: nothing in a library that
// shares its process with a Java VM's threads may move it.
#pragma once

#include "platform/win_types.h"

// Copies the current directory into the buffer and returns its length. When
// the buffer is too small, returns the size needed (zero included) and leaves
// the buffer as it was; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
