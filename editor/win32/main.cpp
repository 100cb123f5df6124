// quillpad: the whole program is one dialog.
#include <windows.h>
#include <commctrl.h>

#include "common/globals.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "editor/editor_commands.h"
#include "editor/win32/editor_dialog.h"
#include "editor/win32/resource.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    ModuleHandle module = PlatformModuleHandle();
    // An .stf file opened from Explorer (a double-click, a drop on the icon)
    // comes as the argument. It is made a full path before the program's own
    // directory becomes the current one.
    TextBuffer given;
    char fullPath[kPathBufferSize] = {0};
    if (PathFromCommandLine(PlatformCommandLine(), given)) {
        DWORD length = GetFullPathNameA(given.Text(), sizeof fullPath, fullPath, nullptr);
        if (length == 0 || length >= sizeof fullPath)
            fullPath[0] = '\0';  // too long to be kept as the loaded path
    }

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
    return RunEditor(static_cast<HINSTANCE>(module), fullPath);
}
