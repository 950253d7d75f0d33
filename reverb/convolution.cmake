list(APPEND REVERB_SOURCES ${CMAKE_CURRENT_LIST_DIR}/two_stage_convolver.cpp)
