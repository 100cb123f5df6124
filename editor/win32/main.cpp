// quillpad: the whole program is one modal dialog.
#include <windows.h>
#include <commctrl.h>

#include "common/globals.h"
#include "common/sjis.h"
#include "editor/win32/editor_dialog.h"
#include "editor/win32/resource.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ModuleHandle module = PlatformModuleHandle();
    PlatformCommandLine();  // the editor takes no arguments

    // The manifest asks for common controls 6; registering their classes
    // gives the dialog's controls the current visual styles.
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    char fileName[kPathBufferSize];
    SplitModulePath(module, g_moduleDir, fileName);
    PlatformSetCurrentDirectory(g_moduleDir);

    // 2 once the dialog is closed, -1 when it cannot be created.
    INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(module), MAKEINTRESOURCEA(IDD_EDITOR), nullptr,
                                     EditorDialogProc, 0);
    return static_cast<int>(result);
}
