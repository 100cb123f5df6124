# Packs the release archive; run by the release target with -P.
# In: CONVERTER, EDITOR, KIT (the .exe files), USAGE_DIR, STAGING, ZIP.
file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING}/quill)
file(COPY ${CONVERTER} ${EDITOR} ${KIT} DESTINATION ${STAGING}/quill)
# Beside quillkit.exe: a table dropped on it opens in the workbench (CR LF as it stands).
file(COPY ${USAGE_DIR}/quillkit-serve.cmd DESTINATION ${STAGING}/quill)

# Windows line ends for both texts; the Japanese one in code page 932 as well.
foreach(name usage-en usage-ja)
  file(READ ${USAGE_DIR}/${name}.txt text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGING}/${name}.crlf "${text}")
endforeach()
file(COPY_FILE ${STAGING}/usage-en.crlf ${STAGING}/quill/README-en.txt)
file(COPY_FILE ${STAGING}/usage-ja.crlf ${STAGING}/quill/README-ja-utf8.txt)
execute_process(COMMAND iconv -f UTF-8 -t CP932 ${STAGING}/usage-ja.crlf
                OUTPUT_FILE ${STAGING}/quill/README-ja.txt
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "iconv could not convert the Japanese usage text to code page 932")
endif()

get_filename_component(zip_dir ${ZIP} DIRECTORY)
file(MAKE_DIRECTORY ${zip_dir})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip quill
                WORKING_DIRECTORY ${STAGING}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
message(STATUS "wrote ${ZIP}")
