# Impulse synthesis: variant and note tables, the lossless delay network, band shaping and impulse rendering.
list(APPEND REVERB_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/lossless.cpp)
