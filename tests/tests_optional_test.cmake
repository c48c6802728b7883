# Configures qorven in a scratch tree as if GoogleTest were not installed, and
# checks that trying qorven needs no test framework while asking for the
# tests needs one:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P tests_optional_test.cmake
cmake_minimum_required(VERSION 3.20)

# QORVEN_TESTS as given (- for not given), whether the configure succeeds,
# and what it must print.
set(cases
  "-|0|-- qorven: GoogleTest was not found, so the tests are off \\(to build them, install libgtest-dev and configure with -DQORVEN_TESTS=ON\\)\n"
  "ON|1|QORVEN_TESTS is ON but GoogleTest was not found: install it.*-DQORVEN_TESTS=OFF"
  "OFF|0|")

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 asked)
  list(GET case 1 fails)
  list(GET case 2 expected)
  set(tests_option "")
  if(NOT asked STREQUAL "-")
    set(tests_option "-DQORVEN_TESTS=${asked}")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}"
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                          ${tests_option}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " flat_err "${err}")
  if(fails)
    if(status EQUAL 0 OR NOT flat_err MATCHES "${expected}")
      message(FATAL_ERROR "QORVEN_TESTS=${asked} without GoogleTest: ${status}\n${out}\n${err}")
    endif()
  else()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "QORVEN_TESTS=${asked} without GoogleTest failed: ${status}\n${err}")
    endif()
    # The note, one line, only where the tests were left out for want of
    # GoogleTest.
    string(REGEX MATCHALL "[^\n]*GoogleTest[^\n]*\n" notes "${out}")
    if(expected STREQUAL "" AND NOT notes STREQUAL "")
      message(FATAL_ERROR "QORVEN_TESTS=${asked} printed a note: ${notes}")
    endif()
    if(NOT expected STREQUAL "" AND NOT notes MATCHES "^${expected}$")
      message(FATAL_ERROR "QORVEN_TESTS=${asked} without GoogleTest printed:\n${out}")
    endif()
    # No test at all, so that the README's test command fails there.
    execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" --no-tests=error
                    RESULT_VARIABLE tested OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(tested EQUAL 0)
      message(FATAL_ERROR "QORVEN_TESTS=${asked} without GoogleTest left tests to run:\n${out}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
