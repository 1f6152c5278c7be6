// On Windows the shell's own association, default action and program start.
#pragma once

#include "platform/win_types.h"

#include <shellapi.h>
