# Merchant console and SMS pipeline: logic in vq_core, windows in vq_gui.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BridgeDetection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BridgeState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantBalanceLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantPipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantRequests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemBridgesFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberSync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmsForwarder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../account/MerchantBalanceRefresh.cpp
)
# One ProgramLocator implementation per operating system.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_sources(vq_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ProgramLocatorLinux.cpp)
endif()
# The socket bridge speaks TCP.
target_link_libraries(vq_core PUBLIC Qt6::Network)

