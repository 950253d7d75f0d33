# Impulse synthesis: variant and note tables, the lossless delay network, band shaping and impulse rendering.
list(APPEND REVERB_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/lossless.cpp
     ${CMAKE_CURRENT_LIST_DIR}/band_splitter.cpp
     ${CMAKE_CURRENT_LIST_DIR}/impulse.cpp
     ${CMAKE_CURRENT_LIST_DIR}/tail_length.cpp)
