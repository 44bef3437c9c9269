# Withdrawals in both consoles against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_withdraw SOURCES tst_withdraw.cpp LIBS vq_accountworld vq_platform_sim)
endif()
