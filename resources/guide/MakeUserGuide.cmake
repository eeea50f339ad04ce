# Sets the user guide as PDF with groff, and fails with the reason when it cannot.
#   cmake -DGROFF=... -DSOURCE=UserGuide.ms -DOUTPUT=guide.pdf [-DCOPIES=a.pdf;b.pdf] -P MakeUserGuide.cmake
execute_process(
  COMMAND ${GROFF} -ms -Tpdf -ww -dpaper=a4 -P-pa4 ${SOURCE}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE messages
  RESULT_VARIABLE result)
file(SIZE ${OUTPUT}.part size)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "" OR size LESS 1000)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "groff could not set the user guide ${SOURCE} (exit ${result}):\n${messages}"
                      "Is groff installed with its PDF output? scripts/install-deps installs it.")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
foreach(copy ${COPIES})
  file(COPY_FILE ${OUTPUT} ${copy})
endforeach()
