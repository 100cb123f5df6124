/*
 * Keeps one process-wide program profile, starting as the editor's; SetProgramProfile copies a new
 * one over it, and CurrentProgram returns it.
 */
#include "stf/program_profile.h"

const ProgramProfile kEditorProfile = {
    false,    // foldRowLineBreaks
    false,    // checkNameWrites
    nullptr,  // resolveOutputPath
    false,    // showPathWhenOutputFails
    nullptr,  // fileWritten
    nullptr,  // keepLossLines
};

namespace {
ProgramProfile g_program = kEditorProfile;
}

void SetProgramProfile(const ProgramProfile& profile) {
    g_program = profile;
}

// The returned reference always shows the latest profile set, so a caller holding it sees any
// later SetProgramProfile.
const ProgramProfile& CurrentProgram() {
    return g_program;
}
