# Every test process runs with its own temporary HOME, XDG_DATA_HOME and update folder (the test main makes them)
# and a loopback update address, so no test touches the user's files or the network.
set(OMBRITHAL_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${OMBRITHAL_TEST_HOME}")
set(OMBRITHAL_TEST_ENVIRONMENT
    "HOME=${OMBRITHAL_TEST_HOME}"
    "XDG_DATA_HOME=${OMBRITHAL_TEST_HOME}/data"
    "CORVANDELL_UPDATES_DIR=${OMBRITHAL_TEST_HOME}/updates"
    "CORVANDELL_UPDATES_URL=https://127.0.0.1:9/updates.json"
    "OMBRITHAL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "OMBRITHAL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# ombrithal_test(<target> SOURCES ... LIBS ... [LABELS ...] [TSAN] [TIMEOUT s])
# One GoogleTest program per library; TSAN marks it for the ThreadSanitizer stage.
function(ombrithal_test target)
  cmake_parse_arguments(T "TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
  endif()
  if(OMBRITHAL_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} ombrithal_test_main GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${OMBRITHAL_TEST_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()

# ombrithal_bench(<target> SOURCES ... LIBS ...)
function(ombrithal_bench target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
