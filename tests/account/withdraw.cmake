# Withdrawals in both consoles against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_withdraw SOURCES tst_withdraw.cpp AccountWorld.cpp ../buyer/BuyerFixture.cpp
              ../merchant/console/ConsoleTestWorld.cpp LIBS vq_guitestsupport vq_platform_sim)
  # The world helpers also run the modem simulator, which these tests never start.
  target_compile_definitions(tst_withdraw PRIVATE VQ_MODEM_SIM_EXE="")
endif()
