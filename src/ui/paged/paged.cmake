# The paged-list facility shared by every paged page of both consoles: model and loader in
# vq_core (no widgets), the list view in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../../platform/paged/PagedModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../platform/paged/PagedLoader.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PagedListView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PagedPageBuilder.cpp
)
