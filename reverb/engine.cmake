# Engine, wet equaliser and width stage.
list(APPEND REVERB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/reverb_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wet_eq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wet_eq_designs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/width.cpp)
