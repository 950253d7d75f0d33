# The framework's plug-in side: parameters, chunks, the timer, the plug-in bases and the Audio Unit glue.
list(APPEND IPLUG_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/iparam.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ibyte_chunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_delegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iplug_plugin_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iplug_api_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iplug_processor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iplug_au.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iplug_au_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_gate.cpp
)
