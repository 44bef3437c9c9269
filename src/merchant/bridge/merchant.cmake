# The bridges to the modem-pool programs (detection, socket, database): logic in vq_core.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BridgeDetection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BridgeState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemBridgesFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModemStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../account/MerchantBalanceRefresh.cpp
)
# One ProgramLocator implementation per operating system.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_sources(vq_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../platform/os/ProgramLocatorLinux.cpp)
endif()
# The socket bridge speaks TCP.
target_link_libraries(vq_core PUBLIC Qt6::Network)

