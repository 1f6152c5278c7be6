#include "platform/message_box.h"

#include <atomic>

#include "platform/program_export.h"

// The real box, past our own macro.
#undef MessageBoxA

namespace {

std::atomic<MessageBoxPresenter> installed{nullptr};

// A presenter that the program which loaded us exports, looked up once.
MessageBoxPresenter hostPresenter() {
    static MessageBoxPresenter const found = programExport<MessageBoxPresenter>(presenterExportName);
    return found;
}

}  // namespace

int presentMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxPresenter presenter = installed.load();
    if (presenter == nullptr) presenter = hostPresenter();
    if (presenter == nullptr) return MessageBoxA(owner, text, caption, type);
    presenter(caption, text, type);
    return IDOK;
}

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter next) { return installed.exchange(next); }
