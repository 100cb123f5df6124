// What the two programs do differently inside the shared STF code. Each
// program installs its profile at start; the default is the editor's.
#pragma once

class TextBuffer;

struct ProgramProfile {
    // Rows fold every line break left in a text (CR LF, then LF) into "<br>".
    bool foldRowLineBreaks;
    // The writer fails (-7) when a name record's bytes cannot be written,
    // an empty name included.
    bool checkNameWrites;
    // Turns an output name into the path to write (placeholders, separators);
    // 1 on success, 0 when memory runs out, or a refusal below. None: the
    // name is the path.
    int (*resolveOutputPath)(const char* name, TextBuffer& resolved);
    // Shows the resolved path before the message that it cannot be created.
    bool showPathWhenOutputFails;
    // Called with the path of every STF file written whole.
    void (*fileWritten)(const char* path);
    // Keeps lines (each ended by CR LF) that name the entries a file was
    // written without; none: they are only counted.
    void (*keepLossLines)(const char* lines, int length);
};

// Refusals of resolveOutputPath: a path that code page 932 cannot name
// exactly, and a relative path without a directory of the program's to be in.
const int kResolveNotExact = -1;
const int kResolveNoDirectory = -2;

extern const ProgramProfile kEditorProfile;

void SetProgramProfile(const ProgramProfile& profile);
const ProgramProfile& CurrentProgram();
