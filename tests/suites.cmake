# Read by ctest before it runs: one test per GoogleTest suite of the unit test program, so the large
# sanitized program starts once a suite rather than once a case. Listed anew whenever the program is
# newer than the list.
#   TEST_EXECUTABLE  the unit test program
#   TEST_EMULATOR    what runs it when it is built for another system (Wine), else empty
#   CTEST_FILE       where the list of tests is kept between runs
#   TIMEOUT          seconds a suite may run
if(NOT EXISTS "${CTEST_FILE}" OR "${TEST_EXECUTABLE}" IS_NEWER_THAN "${CTEST_FILE}")
  execute_process(
    COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
  endif()
  # A suite line starts in the first column and ends with a dot; its cases are indented below it.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(runner "")
  foreach(part IN LISTS TEST_EMULATOR)
    string(APPEND runner "[==[${part}]==] ")
  endforeach()
  set(script "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${suite}]==] ${runner}[==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT} LABELS unit)\n")
    endif()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${script}")
endif()
include("${CTEST_FILE}")
