// The modal message box. Here nothing can wait for a person, so the box is
// handed to a presenter: the calling thread's own while a host has set one
// (a Java VM's toolkit, which can show a real box), else the one the host
// program exports under presenterExportName, or else one line
// "caption: text" on standard error.
#pragma once

#include "platform/win_types.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

using MessageBoxPresenter = void (*)(const char* caption, const char* text, UINT type);

// A host that presents the boxes itself exports its presenter under this
// name, as a plain C function; it is looked up once.
constexpr char presenterExportName[] = "vornPresentMessageBox";

// A presenter for one thread's boxes. True when it showed the box and the
// person closed it; false sends the box on as if no such presenter were set.
using ThreadBoxPresenter = bool (*)(void* context, const char* caption, const char* text, UINT type);

// Sets the calling thread's presenter while it lives and gives the earlier
// one back at its end, so scopes nest. Other threads never see it.
class ThreadBoxPresenterScope {
public:
    ThreadBoxPresenterScope(ThreadBoxPresenter presenter, void* context);
    ~ThreadBoxPresenterScope();
    ThreadBoxPresenterScope(const ThreadBoxPresenterScope&) = delete;
    ThreadBoxPresenterScope& operator=(const ThreadBoxPresenterScope&) = delete;

private:
    ThreadBoxPresenter savedPresenter;
    void* savedContext;
};
