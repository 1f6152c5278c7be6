// On Windows the system's code builds against the platform's own headers:
// the names and values the stand-ins copy are the real ones here.
#pragma once

#include <windows.h>
