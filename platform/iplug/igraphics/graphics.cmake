# The graphics layer: Cairo drawing with FreeType text and librsvg images, a headless image back end and a
# GTK 3 window back end. Depends on the framework library `iplug`, never the other way round.
pkg_check_modules(IGRAPHICS_DEPS REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 librsvg-2.0 gtk+-3.0 gdk-x11-3.0
  fontconfig pangofc)

# The bundle's resource folder in the build tree; the product fills it (fonts, logo).
set(IGRAPHICS_RESOURCE_DIR "${CMAKE_BINARY_DIR}/resources" CACHE INTERNAL "")
file(MAKE_DIRECTORY "${IGRAPHICS_RESOURCE_DIR}")
include(${PROJECT_SOURCE_DIR}/resources/resources.cmake OPTIONAL)

add_library(igraphics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/editor_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icontrol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icontrols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igraphics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igraphics_layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igraphics_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/igraphics_headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipopup_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/isvg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/make_graphics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stroke_cache.cpp
)
target_include_directories(igraphics PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(igraphics PRIVATE IGRAPHICS_RESOURCE_DIR="${IGRAPHICS_RESOURCE_DIR}")
target_link_libraries(igraphics PUBLIC iplug PRIVATE PkgConfig::IGRAPHICS_DEPS)
