# iplug::AppSupportPath, the per-user data folder.
list(APPEND IPLUG_SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_support_path.cpp)
