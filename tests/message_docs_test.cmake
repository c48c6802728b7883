# Every text qorven prints must be in its manual page as printed, and every
# message other than the usage text in the table of messages (docs/MESSAGES.md),
# so that a message changed in the code cannot leave the documentation saying
# the old one:
#   cmake -DGROFF=... -DPAGE=... -DTABLE=... -DSOURCES=a.cc;b.cc -P message_docs_test.cmake
# A text is a string literal ending in a line feed; "%c" and "%s" stand for
# whatever the page shows there.

set(code "")
foreach(source IN LISTS SOURCES)
  file(READ "${source}" text)
  string(APPEND code "${text}")
endforeach()

# The usage text is in the page alone; the table only names it.
string(FIND "${code}" "USAGE_TEXT[] = {" usage_start)
if(usage_start EQUAL -1)
  message(FATAL_ERROR "no USAGE_TEXT in ${SOURCES}")
endif()
string(SUBSTRING "${code}" ${usage_start} -1 usage_rest)
string(FIND "${usage_rest}" "};" usage_length)
string(SUBSTRING "${usage_rest}" 0 ${usage_length} usage_block)
string(REPLACE "${usage_block}" "" message_code "${code}")

# The page as a reader sees it, on one line: no fonts, hyphenation or breaks.
execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou -rLL=2000n -rHY=0 "${PAGE}"
                OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GROFF} failed on ${PAGE}")
endif()
file(READ "${TABLE}" table)

function(flatten text out)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
flatten("${page}" page)
flatten("${table}" table)

set(missing "")
# Checks each printed text of `block` against `document`.
function(check_texts block document where)
  string(REGEX MATCHALL [=["[^"]*\\n"]=] literals "${block}")
  foreach(literal IN LISTS literals)
    string(REGEX REPLACE [=[^"(.*)"$]=] "\\1" text "${literal}")
    string(REPLACE "\\n" " " text "${text}")
    string(REPLACE "\\t" " " text "${text}")
    string(STRIP "${text}" text)
    flatten("${text}" text)
    if(text STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE [=[([][.*+?^$()|\\])]=] "\\\\\\1" pattern "${text}")
    string(REPLACE "%c" "." pattern "${pattern}")
    string(REPLACE "%s" "[^ ]+" pattern "${pattern}")
    if(NOT document MATCHES "${pattern}")
      list(APPEND missing "${where}: ${text}")
    endif()
  endforeach()
  set(missing "${missing}" PARENT_SCOPE)
endfunction()

check_texts("${code}" "${page}" "${PAGE}")
check_texts("${message_code}" "${table}" "${TABLE}")

if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "texts qorven prints but its documentation lacks:\n  ${missing}")
endif()
