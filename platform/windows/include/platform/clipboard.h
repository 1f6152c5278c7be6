// On Windows these are the platform's own services.
#pragma once

#include "platform/win_types.h"
