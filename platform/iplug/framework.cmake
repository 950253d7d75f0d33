# The framework's plug-in side: parameters, chunks, the plug-in bases and the Audio Unit glue.
list(APPEND IPLUG_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/editor_delegate.cpp
)
