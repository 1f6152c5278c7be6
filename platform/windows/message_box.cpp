#include "platform/message_box.h"

#include "platform/program_export.h"

// The real box, past our own macro.
#undef MessageBoxA

namespace {

// A presenter that the program which loaded us exports, looked up once.
MessageBoxPresenter hostPresenter() {
    static MessageBoxPresenter const found = programExport<MessageBoxPresenter>(presenterExportName);
    return found;
}

}  // namespace

int presentMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxPresenter presenter = hostPresenter();
    if (presenter == nullptr) return MessageBoxA(owner, text, caption, type);
    presenter(caption, text, type);
    return IDOK;
}
