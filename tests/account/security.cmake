# The security centre of both consoles against the platform emulator. The merchant world
# helper also knows how to start the modem simulator; these tests never do.
if(TARGET vq_platform_sim)
  vq_add_test(tst_security SOURCES tst_security.cpp ${CMAKE_CURRENT_LIST_DIR}/../buyer/BuyerFixture.cpp
              ${CMAKE_CURRENT_LIST_DIR}/../merchant/console/ConsoleTestWorld.cpp
              LIBS vq_guitestsupport vq_platform_sim)
  target_compile_definitions(tst_security PRIVATE VQ_MODEM_SIM_EXE="")
endif()
