// On Windows: the platform's own File Compression Interface records and
// types, and the entry points' types for binding them at run time.
#pragma once

#include "platform/win_types.h"

#include <fci.h>

using FCICreateFunction = decltype(&FCICreate);
using FCIAddFileFunction = decltype(&FCIAddFile);
using FCIFlushCabinetFunction = decltype(&FCIFlushCabinet);
using FCIFlushFolderFunction = decltype(&FCIFlushFolder);
using FCIDestroyFunction = decltype(&FCIDestroy);
