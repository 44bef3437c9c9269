# Account pages shared by both consoles: each feature adds its own sources.
include(${CMAKE_CURRENT_LIST_DIR}/recharge/recharge.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/security/security.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/withdraw/withdraw.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/records/records.cmake OPTIONAL)
