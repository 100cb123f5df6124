# Writes OUTPUT, a C++ source that holds INPUT's bytes as WorkbenchPage().
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.part" "// Made from page.html by embed_page.cmake.\n#include \"quillkit/serve/page.h\"\n\n"
     "static const unsigned char kPage[] = {\n${bytes}0};\n\n"
     "const char* WorkbenchPage() { return reinterpret_cast<const char*>(kPage); }\n"
     "size_t WorkbenchPageSize() { return ${size}; }\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
