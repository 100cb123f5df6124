# The workbook libraries for the Windows build: zlib, minizip, expat and
# libxlsxwriter, each compiled statically from Debian's source package, which
# tools/fetch_source.sh puts into the build directory at configure time (never
# into the sources). Fills the interface target qk_workbook_libs.
set(QUILL_DEPS_SOURCES ${CMAKE_BINARY_DIR}/deps/src)

function(quill_fetch_source package folder binary)
  if(NOT EXISTS ${QUILL_DEPS_SOURCES}/${folder}/.fetched)
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fetch_source.sh ${package}
                            ${QUILL_DEPS_SOURCES}/${folder} ${binary}
                    RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "Debian's source package ${package} could not be fetched (tools/fetch_source.sh)")
    endif()
  endif()
endfunction()

quill_fetch_source(zlib zlib zlib1g-dev)
quill_fetch_source(minizip minizip libminizip-dev)  # "minizip/zip.h", as libxlsxwriter includes it
quill_fetch_source(expat expat libexpat1-dev)
quill_fetch_source(libxlsxwriter libxlsxwriter libxlsxwriter-dev)

set(zlib ${QUILL_DEPS_SOURCES}/zlib)
add_library(qk_zlib STATIC
  ${zlib}/adler32.c ${zlib}/compress.c ${zlib}/crc32.c ${zlib}/deflate.c ${zlib}/gzclose.c ${zlib}/gzlib.c
  ${zlib}/gzread.c ${zlib}/gzwrite.c ${zlib}/infback.c ${zlib}/inffast.c ${zlib}/inflate.c ${zlib}/inftrees.c
  ${zlib}/trees.c ${zlib}/uncompr.c ${zlib}/zutil.c)
target_include_directories(qk_zlib SYSTEM PUBLIC ${zlib})
target_compile_options(qk_zlib PRIVATE -w)

set(minizip ${QUILL_DEPS_SOURCES}/minizip)
add_library(qk_minizip STATIC ${minizip}/ioapi.c ${minizip}/unzip.c ${minizip}/zip.c)
target_include_directories(qk_minizip SYSTEM PUBLIC ${minizip} ${QUILL_DEPS_SOURCES})
target_link_libraries(qk_minizip PUBLIC qk_zlib)
target_compile_options(qk_minizip PRIVATE -w)

# expat with its own build, the library alone.
set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "" FORCE)
set(EXPAT_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(EXPAT_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
# Without document types: the reader refuses them anyway, and Debian's patches
# test "XML_DTD == 1", which the CMake build defines empty.
set(EXPAT_DTD OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUILL_DEPS_SOURCES}/expat/expat ${CMAKE_BINARY_DIR}/deps/expat EXCLUDE_FROM_ALL)
target_compile_options(expat PRIVATE -w)

set(xlsx ${QUILL_DEPS_SOURCES}/libxlsxwriter)
file(GLOB qk_xlsx_sources ${xlsx}/src/*.c)
add_library(qk_xlsxwriter STATIC ${qk_xlsx_sources} ${xlsx}/third_party/tmpfileplus/tmpfileplus.c
            ${xlsx}/third_party/md5/md5.c)
target_include_directories(qk_xlsxwriter SYSTEM PUBLIC ${xlsx}/include)
target_compile_definitions(qk_xlsxwriter PRIVATE USE_SYSTEM_MINIZIP)
target_link_libraries(qk_xlsxwriter PUBLIC qk_minizip)
target_compile_options(qk_xlsxwriter PRIVATE -w)

target_link_libraries(qk_workbook_libs INTERFACE qk_xlsxwriter qk_minizip expat)
target_compile_definitions(qk_workbook_libs INTERFACE XML_STATIC)
