# Configures tests/consumer from an install prefix with one more call that
# qorven_add_xdc_data or qorven_install_xdc_data must refuse, and checks
# that the configure stops and says why, naming the call:
#   cmake -DCONSUMER=tests/consumer -DQORVEN_PREFIX=... -DWORK_DIR=...
#         -P xdc_data_refused_test.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK_DIR}")
set(list "${CONSUMER}/apis.txt")

# The consumer's file and the line of the call the cases give the arguments
# of: every refusal must lead the reader there, in CMake's call stack or in
# its own message.
set(calls "${CONSUMER}/CMakeLists.txt")
file(STRINGS "${calls}" lines)
list(FIND lines "  qorven_add_xdc_data(extra \${CONSUMER_EXTRA_CALL})" line)
math(EXPR line "${line} + 1")
string(REGEX REPLACE "([][+.*?^$()|\\])" "\\\\\\1" calls "${calls}")

# The call's arguments, then what the message must say.
set(cases
  "MT_SAFE FUNNEL apis.txt|MT_SAFE and FUNNEL exclude each other.*-n with -f"
  "MT_SAFE SMP_ALL|MT_SAFE and SMP_ALL exclude each other.*-n with -b"
  "SMP_LIST apis.txt MT_SAFE|MT_SAFE and SMP_LIST exclude each other.*-n with -d"
  "FUNNEL apis.txt SMP_ALL|FUNNEL and SMP_ALL exclude each other.*-f with -b"
  "SMP_LIST apis.txt FUNNEL apis.txt|FUNNEL and SMP_LIST exclude each other.*-f with -d"
  "SMP_ALL SMP_LIST apis.txt|SMP_ALL and SMP_LIST exclude each other.*-b with -d"
  "MT_UNSAFE MT_SAFE|MT_UNSAFE cannot be used with MT_SAFE.*-u with -n"
  "SMP_ALL MT_UNSAFE|MT_UNSAFE cannot be used with SMP_ALL.*-u with -b"
  "PREEMPTIBLE FUNNEL apis.txt MT_UNSAFE|MT_UNSAFE cannot be used with PREEMPTIBLE.*-u with -p"
  # A keyword whose value is missing, and one that is no keyword.
  "MT_SAFE FUNNEL|FUNNEL needs a value"
  "MT_SAFE OUTPUT|OUTPUT needs a value"
  "MT_SAFE APPLICATION|APPLICATION needs a value"
  "MT_SAFE FAST|unknown arguments: FAST"
  "MT_SAFE OUTPUT_VARIABLE|OUTPUT_VARIABLE needs a value"
  "MT_SAFE TARGET|TARGET needs a value"
  "MT_SAFE DEPENDS|DEPENDS needs a value"
  # TARGET names a target that exists by then.
  "MT_SAFE TARGET nosuch|TARGET nosuch is not a target: it must be added before this call"
  "MT_SAFE TARGET qorven::qorven|TARGET qorven::qorven is imported: only a target this project builds can write the file"
  # A -W option of CHECK_OPTIONS names a kind xdclint has; -Wall and the
  # options that are no -W pass.
  "FUNNEL apis.txt CHECK CHECK_OPTIONS -Wall -Wbogus|CHECK_OPTIONS -Wbogus: xdclint has no kind bogus \\(its kinds: edge-blank "
  "FUNNEL apis.txt CHECK CHECK_OPTIONS --max-warnings=3 -Wno-edge-blank -Wno-dupe|CHECK_OPTIONS -Wno-dupe: xdclint has no kind dupe"
  "FUNNEL apis.txt CHECK CHECK_OPTIONS -Wall -Wno-all|CHECK_OPTIONS -Wno-all: xdclint takes -W<kind>, -Wno-<kind> and -Wall \\(its kinds: edge-blank "
  "FUNNEL apis.txt CHECK CHECK_OPTIONS -W|CHECK_OPTIONS -W: xdclint takes -W<kind>"
  "FUNNEL apis.txt CHECK CHECK_OPTIONS -Wno-|CHECK_OPTIONS -Wno-: xdclint takes -W<kind>"
  # Writing the file would overwrite the list it is made from.
  "FUNNEL apis.txt OUTPUT ${list}|OUTPUT is the list file"
  # A list that is not there is found at configure time, for either mode.
  # Its message comes when every directory has been read, and names the
  # call's line itself: CMake shows none for it.
  "FUNNEL missing.txt|the FUNNEL list [^ ]*/missing.txt does not exist \\(the call is at ${calls}:${line}\\)"
  "SMP_LIST sub/missing.txt MT_UNSAFE|the SMP_LIST list [^ ]*/sub/missing.txt does not exist \\(the call is at ${calls}:${line}\\)"
  # A directory is no list, nor a file to write.
  "FUNNEL lists|the FUNNEL list [^ ]*/lists is a directory \\(the call is at ${calls}:${line}\\)"
  "MT_SAFE OUTPUT sub/|OUTPUT [^ ]*/sub/ is a directory: it must name the file to write"
  "MT_SAFE OUTPUT ..|OUTPUT [^ ]* is a directory: it must name the file to write"
  # The file's path and the application's name are needed as they stand.
  "MT_SAFE OUTPUT $<1:a.xdc>|OUTPUT \\$<1:a.xdc> holds a generator expression, which it cannot be"
  "MT_SAFE APPLICATION Ed$<1:it>or|APPLICATION Ed\\$<1:it>or holds a generator expression, which it cannot be"
  # A ";" in a value that is one file or name: written <semicolon> here, and
  # passed on escaped, to stay inside its value.
  "FUNNEL a<semicolon>b.txt|FUNNEL a<semicolon>b.txt holds a \"<semicolon>\", which CMake takes for the end of a list item"
  "SMP_LIST a<semicolon>b.txt|SMP_LIST a<semicolon>b.txt holds a \"<semicolon>\""
  "MT_SAFE APPLICATION Edi<semicolon>tor|APPLICATION Edi<semicolon>tor holds a \"<semicolon>\""
  "MT_SAFE OUTPUT a<semicolon>b.xdc|OUTPUT a<semicolon>b.xdc holds a \"<semicolon>\""
  "MT_SAFE OUTPUT_VARIABLE a<semicolon>b|OUTPUT_VARIABLE a<semicolon>b holds a \"<semicolon>\""
  "MT_SAFE TARGET bundle<semicolon>copies|TARGET bundle<semicolon>copies holds a \"<semicolon>\""
  # An OUTPUT the build's rules cannot carry, as a list is checked.
  "MT_SAFE OUTPUT a$(X).xdc|OUTPUT [^ ]*/a\\$\\(X\\).xdc holds \"\\$\\(\", which the rules of a .* build cannot carry"
  # Two calls that write one file: both are named, the first with its file.
  "MT_SAFE OUTPUT funnel.xdc|OUTPUT [^ ]*/funnel.xdc is already written by qorven_add_xdc_data\\(funnel\\) in [^ ]*/CMakeLists.txt: two calls cannot write one file"
  "MT_SAFE OUTPUT module/../data/mt_safe.xdc|OUTPUT [^ ]*/data/mt_safe.xdc is already written by qorven_add_xdc_data\\(mt_safe\\)")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 call)
  list(GET case 1 expected)
  string(REPLACE " " ";" call "${call}")
  string(REPLACE "<semicolon>" "\\;" call "${call}")
  string(REPLACE "<semicolon>" ";" expected "${expected}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK_DIR}/build"
                          -DCMAKE_PREFIX_PATH=${QORVEN_PREFIX} "-DCONSUMER_EXTRA_CALL=${call}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(status EQUAL 0 OR NOT flat MATCHES "qorven_add_xdc_data\\(extra\\): ${expected}"
     OR NOT flat MATCHES "[ /]CMakeLists.txt:${line}[ )]")
    message(FATAL_ERROR "qorven_add_xdc_data(extra ${call}): ${status}\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
endforeach()

# qorven_install_xdc_data's arguments, then what the message must say.
set(install_cases
  "nothing DESTINATION share|qorven_install_xdc_data\\(nothing\\): there is no target nothing"
  "copies DESTINATION share|qorven_install_xdc_data\\(copies\\): the target copies was not made by qorven_add_xdc_data"
  "funnel|qorven_install_xdc_data\\(funnel\\): DESTINATION <dir> is needed"
  "funnel DESTINATION|qorven_install_xdc_data\\(funnel\\): DESTINATION needs a value"
  "funnel DESTINATION share COMPONENT|qorven_install_xdc_data\\(funnel\\): COMPONENT needs a value"
  "funnel DESTINATION share FAST|qorven_install_xdc_data\\(funnel\\): unknown arguments: FAST")
foreach(case IN LISTS install_cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 call)
  list(GET case 1 expected)
  string(REPLACE " " ";" call "${call}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK_DIR}/build"
                          -DCMAKE_PREFIX_PATH=${QORVEN_PREFIX} "-DCONSUMER_EXTRA_INSTALL=${call}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(status EQUAL 0 OR NOT flat MATCHES "${expected}")
    message(FATAL_ERROR "qorven_install_xdc_data(${call}): ${status}\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
endforeach()

# An OUTPUT whose name ends in "-NOTFOUND" is a file like any other, which
# qorven_install_xdc_data installs.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK_DIR}/build"
                        -DCMAKE_PREFIX_PATH=${QORVEN_PREFIX}
                        "-DCONSUMER_EXTRA_CALL=MT_SAFE;OUTPUT;kept-NOTFOUND"
                        "-DCONSUMER_EXTRA_INSTALL=extra;DESTINATION;share"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "an OUTPUT named kept-NOTFOUND: ${status}\n${out}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
