# Installs the build into a fresh prefix and runs what was installed:
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P install_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

include(GNUInstallDirs)
foreach(file ${CMAKE_INSTALL_BINDIR}/qorven ${CMAKE_INSTALL_BINDIR}/xdcdump
             ${CMAKE_INSTALL_MANDIR}/man1/qorven.1 ${CMAKE_INSTALL_MANDIR}/man1/xdcdump.1
             ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorven/README.md)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(WRITE "${WORK_DIR}/apis.txt" "FooApi\nBarApi\n")
execute_process(COMMAND "${prefix}/${CMAKE_INSTALL_BINDIR}/qorven" -p -f "${WORK_DIR}/apis.txt"
                        "${WORK_DIR}/out.xdc"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed qorven failed: ${status}")
endif()
execute_process(COMMAND "${prefix}/${CMAKE_INSTALL_BINDIR}/xdcdump" "${WORK_DIR}/out.xdc"
                RESULT_VARIABLE status OUTPUT_VARIABLE dump)
if(NOT status EQUAL 0 OR NOT dump MATCHES "api: \"BarApi\"\nvalid\n")
  message(FATAL_ERROR "installed xdcdump failed: ${status}\n${dump}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
