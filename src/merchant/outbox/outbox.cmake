# The merchant's durable SMS outbox.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ForwardingLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmsOutbox.cpp
)
target_link_libraries(vq_core PUBLIC PkgConfig::SQLITE3)
