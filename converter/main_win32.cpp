// quillcast for Windows: a GUI program without a window, started with the
// paths of the files dropped on it.
#include <windows.h>

#include "converter/batch.h"
#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The parameters carry nothing the platform calls do not: the whole
    // command line includes the program's own path, which the split skips.
    const char* commandLine = PlatformCommandLine();
    StartConverter();
    return RunCommandLine(commandLine);
}
