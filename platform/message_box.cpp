/*
 * Routes each message box to the calling thread's presenter when one is set and accepts it, else
 * to the host's exported presenter or a line on standard error; every call returns IDOK.
 */
#include "platform/message_box.h"

#include <cstdio>

#include "platform/program_export.h"

namespace {

void presentOnStandardError(const char* caption, const char* text, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}

MessageBoxPresenter presenter() {
    // The export is looked up on the first box only; a host that exports it later is not seen.
    static MessageBoxPresenter const found = programExport<MessageBoxPresenter>(presenterExportName);
    return found != nullptr ? found : presentOnStandardError;
}

thread_local ThreadBoxPresenter threadPresenter = nullptr;
thread_local void* threadContext = nullptr;

}  // namespace

ThreadBoxPresenterScope::ThreadBoxPresenterScope(ThreadBoxPresenter presenter, void* context)
    : savedPresenter(threadPresenter), savedContext(threadContext) {
    threadPresenter = presenter;
    threadContext = context;
}

ThreadBoxPresenterScope::~ThreadBoxPresenterScope() {
    threadPresenter = savedPresenter;
    threadContext = savedContext;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    // A thread presenter that returns false passes the box on to the process-wide presenter.
    if (threadPresenter != nullptr && threadPresenter(threadContext, caption, text, type)) return IDOK;
    presenter()(caption, text, type);
    return IDOK;
}
