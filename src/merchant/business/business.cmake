# Merchant business pages: logic in vq_core, pages and windows in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BusinessText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TickProxyModel.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccessPersonsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApiLinksPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BusinessPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChannelManagementPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectHallPage.cpp
)
