# Withdrawals of both consoles: requests and checks in vq_core, the tab in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Withdrawal.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WithdrawPanel.cpp
)
