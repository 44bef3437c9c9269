# The merchant's card trade: card-shortage hall, card secrets, intermediary invitations.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardTradeRequests.cpp
)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandHallPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardSecretPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IntermediaryWindow.cpp
)
