# Read by ctest before it runs: one test per GoogleTest suite of the unit test program, so the large
# sanitized program starts once a suite rather than once a case. The program's list of tests is
# taken anew whenever the program is newer than the kept list; the tests are made from it on every
# run, so a change to the known failures counts at once.
#   TEST_EXECUTABLE  the unit test program
#   TEST_EMULATOR    what runs it when it is built for another system (Wine), else empty
#   LISTING_FILE     where the program's list of tests is kept between runs
#   TIMEOUT          seconds a suite may run
#   KNOWN_FAILURES   a file of tests known to fail on this system (see tests/windows/known-failures.txt),
#                    or empty. They are left out of their suite and listed, per suite, as the disabled
#                    test <suite>.known_failures; VRN_RUN_KNOWN_FAILURES set in ctest's environment
#                    runs those too.

# ctest reads this with the old policies; if(IN_LIST) needs the newer one.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# The first start of the emulator may have to make its Wine prefix first.
if(NOT EXISTS "${LISTING_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${LISTING_FILE}")
  execute_process(
    COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE vrn_listing
    RESULT_VARIABLE vrn_result
    TIMEOUT 300)
  if(NOT vrn_result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${vrn_result}):\n${vrn_listing}")
  endif()
  file(WRITE "${LISTING_FILE}" "${vrn_listing}")
endif()

# The known failures: the first word of each line that is neither blank nor a comment.
set(vrn_known "")
if(KNOWN_FAILURES)
  file(STRINGS "${KNOWN_FAILURES}" vrn_known_lines REGEX "^[^# \t]")
  foreach(line IN LISTS vrn_known_lines)
    string(REGEX MATCH "^[^ \t]+" name "${line}")
    list(APPEND vrn_known "${name}")
  endforeach()
endif()

# A suite line starts in the first column and ends with a dot; its cases are indented below it,
# each maybe followed by a comment naming its parameter.
file(STRINGS "${LISTING_FILE}" vrn_lines)
set(vrn_suites "")
set(suite "")
foreach(line IN LISTS vrn_lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND vrn_suites "${suite}")
    set(vrn_cases_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND vrn_cases_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(vrn_runner "")
foreach(part IN LISTS TEST_EMULATOR)
  list(APPEND vrn_runner "${part}")
endforeach()
set(vrn_known_disabled ON)
if(DEFINED ENV{VRN_RUN_KNOWN_FAILURES})
  set(vrn_known_disabled OFF)
endif()

set(vrn_matched "")
foreach(suite IN LISTS vrn_suites)
  # The suite's known failures: named one by one, or the whole suite as <suite>.*.
  set(failing "")
  set(passing "")
  foreach(case IN LISTS vrn_cases_${suite})
    if("${case}" IN_LIST vrn_known)
      list(APPEND failing "${case}")
      list(APPEND vrn_matched "${case}")
    elseif("${suite}.*" IN_LIST vrn_known)
      list(APPEND failing "${case}")
      list(APPEND vrn_matched "${suite}.*")
    else()
      list(APPEND passing "${case}")
    endif()
  endforeach()
  if(passing)
    set(filter "${suite}.*")
    if(failing)
      list(JOIN failing ":" negative)
      string(APPEND filter "-${negative}")
    endif()
    add_test("${suite}" ${vrn_runner} "${TEST_EXECUTABLE}" "--gtest_filter=${filter}")
    set_tests_properties("${suite}" PROPERTIES TIMEOUT ${TIMEOUT} LABELS unit)
  endif()
  if(failing)
    list(JOIN failing ":" positive)
    add_test("${suite}.known_failures" ${vrn_runner} "${TEST_EXECUTABLE}" "--gtest_filter=${positive}")
    set_tests_properties("${suite}.known_failures" PROPERTIES TIMEOUT ${TIMEOUT}
                         LABELS "unit;known-failure" DISABLED ${vrn_known_disabled})
  endif()
endforeach()

# A known failure that names no test any more was renamed or removed: its line should go too.
foreach(name IN LISTS vrn_known)
  if(NOT "${name}" IN_LIST vrn_matched)
    message(WARNING "${KNOWN_FAILURES}: ${name} names no test of ${TEST_EXECUTABLE}")
  endif()
endforeach()
cmake_policy(POP)
