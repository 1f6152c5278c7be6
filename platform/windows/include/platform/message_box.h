// The modal message box. On Windows the system's boxes reach the real
// MessageBoxA unless the program that loaded the library presents them
// itself: a console host such as vorn.exe, where nobody would see a window,
// exports a presenter under presenterExportName.
#pragma once

#include "platform/win_types.h"

using MessageBoxPresenter = void (*)(const char* caption, const char* text, UINT type);

// The name under which a program may export its MessageBoxPresenter, as a
// plain C function.
constexpr char presenterExportName[] = "vornPresentMessageBox";

int presentMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The system's calls go through the presenter.
#define MessageBoxA presentMessageBox
