// The editor's LOAD STF without its window, for the benchmark: the table is
// loaded and sorted and every list line formatted, as LoadChosenStf does,
// into a stand-in for the dialog that only counts what it is given.
//
// Usage: editor_list FILE.stf   (prints the number of lines and bytes)
#include <cstdio>
#include <cstring>

#include "editor/editor_commands.h"

namespace {

class CountingView : public EditorView {
public:
    long long lines = 0;
    long long bytes = 0;

    int SelectedLine() override { return -1; }
    int LineCount() override { return static_cast<int>(lines); }
    void SelectLine(int) override {}
    SaveAnswer AskToSaveChanges() override { return SaveAnswer::Discard; }
    void OpenFindDialog() override {}
    int FieldTextLength(EntryField) override { return 0; }
    void ReadField(EntryField, char* buffer, int size) override {
        if (size > 0)
            buffer[0] = '\0';
    }
    void ShowField(EntryField, const char*) override {}
    void DeleteLine(int) override {}
    void InsertLine(int, const char*) override {}
    int ChooseFile(FileDialog&) override { return 0; }
    int GetCaption(TextBuffer& caption) override { return caption.SetString("quillpad"); }
    void SetCaption(const char*) override {}
    void ResetList() override {}
    void BeginFill(int) override {}
    void AddLine(const char* line) override {
        ++lines;
        bytes += static_cast<long long>(strlen(line));
    }
    void EndFill() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: editor_list FILE.stf\n");
        return 2;
    }
    CountingView view;
    int result = LoadChosenStf(view, argv[1]);
    if (result != 0) {
        fprintf(stderr, "load failed: %d\n", result);
        return 1;
    }
    printf("%lld lines, %lld bytes\n", view.lines, view.bytes);
    return 0;
}
