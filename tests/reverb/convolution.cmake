ombrithal_test(two_stage_convolver_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/two_stage_convolver_test.cpp
               LIBS reverb ombrithal_test_allocations TSAN)
