# The buyer's recharge pages against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_recharge SOURCES tst_recharge.cpp ${CMAKE_CURRENT_LIST_DIR}/../buyer/BuyerFixture.cpp
              LIBS vq_guitestsupport vq_platform_sim)
endif()
