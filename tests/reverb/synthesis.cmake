ombrithal_test(reverb_synthesis_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/lossless_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/band_splitter_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/impulse_test.cpp
  LIBS reverb)
