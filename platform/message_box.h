// The modal message box. Here nothing can wait for a person, so the box is
// handed to a presenter: the one the host program exports under
// presenterExportName, or else one line "caption: text" on standard error.
#pragma once

#include "platform/win_types.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

using MessageBoxPresenter = void (*)(const char* caption, const char* text, UINT type);

// A host that presents the boxes itself exports its presenter under this
// name, as a plain C function; it is looked up once.
constexpr char presenterExportName[] = "vornPresentMessageBox";
