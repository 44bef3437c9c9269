# The security centre of both consoles against the platform emulator.
if(TARGET vq_platform_sim)
  vq_add_test(tst_security SOURCES tst_security.cpp
              LIBS vq_buyerfixture vq_consoleworld vq_platform_sim)
endif()
