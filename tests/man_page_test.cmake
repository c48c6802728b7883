# Renders a manual page with every groff warning on; any warning fails:
#   cmake -DGROFF=... -DPAGE=... -P man_page_test.cmake
execute_process(COMMAND "${GROFF}" -man -ww -z "${PAGE}" RESULT_VARIABLE status
                ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: ${warnings}")
endif()
