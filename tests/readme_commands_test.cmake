# The README's test command is what CI runs first, word for word, and what
# the developer's guide shows, so that a change to one cannot leave the
# others behind:
#   cmake -DREADME=README.md "-DCOPIES=.ci/run;docs/DEVELOPING.md" -P readme_commands_test.cmake
file(STRINGS "${README}" commands REGEX "^cmake -S \\. -B build -DQORVEN_TESTS=ON ")
list(LENGTH commands count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${README} holds ${count} test commands, not one: ${commands}")
endif()
foreach(copy IN LISTS COPIES)
  file(READ "${copy}" text)
  # The whole command: in CI it stands between braces, in the guide alone
  # on its line.
  string(FIND "${text}" "{ ${commands}; }" braced)
  string(FIND "${text}" "\n${commands}\n" alone)
  if(braced EQUAL -1 AND alone EQUAL -1)
    message(FATAL_ERROR "${copy} does not hold the README's test command:\n  ${commands}")
  endif()
endforeach()
