# The bundle's resources, gathered into the build tree's resource folder: the two Roboto faces from Debian's
# fonts-roboto-unhinted package and our own logo.
set(OMBRITHAL_ROBOTO_DIR "/usr/share/fonts/truetype/roboto/unhinted" CACHE PATH "Where the Roboto fonts are")
foreach(font RobotoTTF/Roboto-Regular.ttf RobotoCondensed-Bold.ttf)
  get_filename_component(name ${font} NAME)
  if(EXISTS "${OMBRITHAL_ROBOTO_DIR}/${font}")
    configure_file("${OMBRITHAL_ROBOTO_DIR}/${font}" "${IGRAPHICS_RESOURCE_DIR}/${name}" COPYONLY)
  else()
    message(WARNING "${name} not found in ${OMBRITHAL_ROBOTO_DIR}; install fonts-roboto-unhinted")
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/ombrithal-lockup.svg" "${IGRAPHICS_RESOURCE_DIR}/ombrithal-lockup.svg"
               COPYONLY)
