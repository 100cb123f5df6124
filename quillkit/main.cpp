// quillkit: arguments in UTF-8, paths in UTF-8, then the subcommand.
#include "platform/platform.h"
#include "quillkit/commands.h"
#include "quillkit/console.h"

int main(int argc, char** argv) {
    ConsoleSetUp();
    PlatformUseUtf8Paths();
    return RunQuillkit(ConsoleArguments(argc, argv));
}
