# The link-card source: logic in vq_core, its controls in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LinkCardFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkCardSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkTableModel.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LinkCardPanel.cpp
)
