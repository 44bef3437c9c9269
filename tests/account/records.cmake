# Record queries in both consoles against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_records SOURCES tst_records.cpp AccountWorld.cpp ../buyer/BuyerFixture.cpp
              ../merchant/console/ConsoleTestWorld.cpp LIBS vq_guitestsupport vq_platform_sim)
  target_compile_definitions(tst_records PRIVATE VQ_MODEM_SIM_EXE="")
endif()
