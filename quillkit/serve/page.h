// The workbench page (page.html, built into the program as it stands).
#pragma once

#include <cstddef>

const char* WorkbenchPage();
size_t WorkbenchPageSize();
