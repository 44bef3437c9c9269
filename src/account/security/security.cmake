# Security centre of both consoles: the requests in vq_core, the menu flow in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SecurityChange.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SecurityCentre.cpp
)
