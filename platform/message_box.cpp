#include "platform/message_box.h"

#include <cstdio>

#include "platform/program_export.h"

namespace {

void presentOnStandardError(const char* caption, const char* text, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}

MessageBoxPresenter presenter() {
    static MessageBoxPresenter const found = programExport<MessageBoxPresenter>(presenterExportName);
    return found != nullptr ? found : presentOnStandardError;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    presenter()(caption, text, type);
    return IDOK;
}
