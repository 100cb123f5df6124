// The yardstick of quillkit's benchmark: LoadStfTable on each table named,
// one after the other, as the ANSI programs load them.
#include <cstdio>

#include "stf/stf_table.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int result = LoadStfTable(argv[i]);
        if (result != 0) {
            fprintf(stderr, "%s: LoadStfTable gives %d\n", argv[i], result);
            return 1;
        }
    }
    return 0;
}
