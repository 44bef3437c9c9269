# The merchant's SMS pipeline: the forwarder and its log, the upload table, number syncs and
# the platform requests they make; logic in vq_core.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LogBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantBalanceLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantPipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantRequests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberSync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmsForwarder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarding/ForwardLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarding/ForwardOutboxWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarding/ForwardRetryLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarding/ForwardTurns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forwarding/ForwardWorkers.cpp
)
