# Record queries of both consoles: requests and columns in vq_core, the tab in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RecordQuery.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RecordPanel.cpp
)
