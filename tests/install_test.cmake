# Installs the build into a fresh prefix and runs what was installed:
#   cmake -DBUILD_DIR=... -DWORK_DIR=... [-DEMULATOR=...] [-DEXE_SUFFIX=.exe] [-DPACKAGE=ON]
#         [-DREADME=README.md] -P install_test.cmake
# EMULATOR, when set, starts the installed commands of a cross-build;
# EXE_SUFFIX ends the commands' names where the target's executables have one.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

include(GNUInstallDirs)
# A build for the Debian package installs what Debian's policy asks for.
if(PACKAGE)
  set(man_suffix .gz)
  set(license copyright changelog.gz)
else()
  set(man_suffix "")
  set(license LICENSE)
endif()
list(TRANSFORM license PREPEND ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorven/)
foreach(file ${CMAKE_INSTALL_BINDIR}/qorven${EXE_SUFFIX} ${CMAKE_INSTALL_BINDIR}/xdcdump${EXE_SUFFIX}
             ${CMAKE_INSTALL_BINDIR}/xdclint${EXE_SUFFIX}
             ${CMAKE_INSTALL_MANDIR}/man1/qorven.1${man_suffix}
             ${CMAKE_INSTALL_MANDIR}/man1/xdcdump.1${man_suffix}
             ${CMAKE_INSTALL_MANDIR}/man1/xdclint.1${man_suffix}
             ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorven/README.md ${license}
             ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions/qorven
             ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions/xdcdump
             ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions/xdclint
             ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions/_qorven
             ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions/_xdcdump
             ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions/_xdclint
             ${CMAKE_INSTALL_LIBDIR}/cmake/qorven/qorvenConfig.cmake
             ${CMAKE_INSTALL_LIBDIR}/cmake/qorven/qorvenConfigVersion.cmake
             ${CMAKE_INSTALL_LIBDIR}/cmake/qorven/QorvenXdcData.cmake
             ${CMAKE_INSTALL_DATAROOTDIR}/qorven/xdcdump.schema.json
             ${CMAKE_INSTALL_DATAROOTDIR}/qorven/xdclint.schema.json
             ${CMAKE_INSTALL_DATAROOTDIR}/qorven/xdc.ksy
             ${CMAKE_INSTALL_DATAROOTDIR}/qorven/xdc.magic
             ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages/qorven.xml)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The README's table of installed files names every file installed, and
# nothing else: in its first column, a path, then names in the same
# directory; a path that ends in "/" is that directory; "*" stands for any
# text. A package build's prefix and file names follow Debian's policy
# instead.
if(DEFINED README AND NOT PACKAGE)
  set(patterns "")
  set(in_table OFF)
  file(STRINGS "${README}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\| Installed under the prefix")
      set(in_table ON)
    elseif(in_table AND NOT line MATCHES "^\\|")
      break()
    elseif(in_table AND line MATCHES "^\\| (`[^|]*)\\|")
      string(REGEX MATCHALL "`[^`]+`" names "${CMAKE_MATCH_1}")
      set(directory "")
      foreach(name IN LISTS names)
        string(REPLACE "`" "" name "${name}")
        if(name MATCHES "/$")
          set(directory "${name}")
          continue()
        elseif(name MATCHES "/")
          cmake_path(GET name PARENT_PATH directory)
          string(APPEND directory "/")
          cmake_path(GET name FILENAME name)
        endif()
        string(REGEX REPLACE "([.+?^$()])" "\\\\\\1" pattern "${directory}${name}")
        string(REPLACE "*" ".*" pattern "${pattern}")
        list(APPEND patterns "^${pattern}$")
      endforeach()
    endif()
  endforeach()
  file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
  list(TRANSFORM installed REPLACE "^(${CMAKE_INSTALL_BINDIR}/[^/]+)${EXE_SUFFIX}$" "\\1")
  # Whether some text of `texts` matches some pattern of `patterns`.
  function(some_match texts patterns result)
    foreach(text IN LISTS texts)
      foreach(pattern IN LISTS patterns)
        if(text MATCHES "${pattern}")
          set(${result} ON PARENT_SCOPE)
          return()
        endif()
      endforeach()
    endforeach()
    set(${result} OFF PARENT_SCOPE)
  endfunction()
  set(unlisted "")
  foreach(file IN LISTS installed)
    some_match("${file}" "${patterns}" listed)
    if(NOT listed)
      list(APPEND unlisted "${file}")
    endif()
  endforeach()
  set(missing "")
  foreach(pattern IN LISTS patterns)
    some_match("${installed}" "${pattern}" found)
    if(NOT found)
      list(APPEND missing "${pattern}")
    endif()
  endforeach()
  if(unlisted OR missing OR NOT patterns)
    message(FATAL_ERROR "the README's table of installed files is not what is installed:\n"
                        "  installed, not in the table: ${unlisted}\n"
                        "  in the table, not installed: ${missing}")
  endif()
endif()

file(WRITE "${WORK_DIR}/apis.txt" "FooApi\nBarApi\n")
execute_process(COMMAND ${EMULATOR} "${prefix}/${CMAKE_INSTALL_BINDIR}/qorven${EXE_SUFFIX}" -p -f
                        "${WORK_DIR}/apis.txt" "${WORK_DIR}/out.xdc"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed qorven failed: ${status}")
endif()
# What is kept of the dump, a few hundred bytes, is held to 1 MiB: past it
# head ends, and xdcdump with it on the broken pipe.
execute_process(COMMAND ${EMULATOR} "${prefix}/${CMAKE_INSTALL_BINDIR}/xdcdump${EXE_SUFFIX}"
                        "${WORK_DIR}/out.xdc"
                COMMAND head -c 1048576 TIMEOUT 60
                RESULTS_VARIABLE statuses OUTPUT_VARIABLE dump)
list(GET statuses 0 status)
if(NOT status EQUAL 0 OR NOT dump MATCHES "api: \"BarApi\"\r?\nvalid\r?\n")
  message(FATAL_ERROR "installed xdcdump failed: ${status}\n${dump}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
