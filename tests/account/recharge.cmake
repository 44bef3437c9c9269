# The buyer's recharge pages against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_recharge SOURCES tst_recharge.cpp
              LIBS vq_buyerfixture vq_platform_sim)
endif()
