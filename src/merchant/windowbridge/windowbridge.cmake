# The window-reading bridges (酷卡, 叮叮摩卡, 嘻唰唰): logic in vq_core. The reader of other
# programs' lists (platform/os/ForeignListView) is per system (here the accessibility bus
# through libatspi); a build without one supports none of these programs.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InboxPoller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordFilePoller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowDeviceSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowVariant.cpp
)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(ATSPI IMPORTED_TARGET atspi-2 gobject-2.0)
endif()
if(NOT WIN32)
  # Windows programs under Wine: read through a helper in their prefix (tools/listview-reader).
  target_sources(vq_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ForeignListViewLinux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ForeignListViewWine.cpp)
endif()
if(WIN32)
  # ForeignListViewWindows.cpp comes with the Windows OS layer.
elseif(TARGET PkgConfig::ATSPI)
  target_sources(vq_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ForeignListViewAtspi.cpp)
  target_link_libraries(vq_core PRIVATE PkgConfig::ATSPI)
else()
  target_sources(vq_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ForeignListViewNone.cpp)
endif()
