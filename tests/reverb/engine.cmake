# Engine, wet equaliser and width stage.
ombrithal_test(reverb_wet_stages_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wet_eq_test.cpp ${CMAKE_CURRENT_LIST_DIR}/width_test.cpp
  LIBS reverb)
ombrithal_test(reverb_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  LIBS reverb ombrithal_test_allocations
  TSAN
  TIMEOUT 600)
