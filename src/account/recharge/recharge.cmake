# Card-secret recharge of the buyer console: requests and list columns in vq_core (the page
# lives with the buyer's pages).
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardSecretRecharge.cpp
)
