# Merchant console and SMS pipeline: logic in vq_core, windows in vq_gui.
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MerchantConsole.cpp
)
