# Record queries in both consoles against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_records SOURCES tst_records.cpp LIBS vq_accountworld vq_platform_sim)
endif()
