# Buyer console: logic in vq_core, windows in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NumberRequests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TakenNumberModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePollWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DedicatedChannels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store/TakenNumberStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact/TakenSummary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../account/BalanceRefresh.cpp
)

target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UserConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnnouncementPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePageSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePageActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePageKept.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivePageCodes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeArrivedSound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact/CompactLinesModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact/CompactWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact/BuyerTray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact/CompactFeature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/buyer.qrc
  ${CMAKE_CURRENT_LIST_DIR}/pages/SendCodePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/ProjectListPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/ProjectApplyPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/DedicatedPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/RecordPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/RechargePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/ForwardPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/WithdrawPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/ShortagePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/UsdtRechargePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/AgentPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/AgentPicturesWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pages/SupplyPage.cpp
)

target_link_libraries(vq_core PUBLIC PkgConfig::SQLITE3)
