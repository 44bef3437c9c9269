# bench_merchant_forwarding [isolated-count] [burst-count]: SMS forwarding latency from the
# modem simulator's push to the platform emulator's receipt, next to a bare HTTP POST, and
# the GUI thread's longest pause during a burst.
if(TARGET vq_platform_sim AND TARGET vq_modem_sim)
  add_executable(bench_merchant_forwarding ${CMAKE_CURRENT_LIST_DIR}/bench_merchant_forwarding.cpp)
  target_link_libraries(bench_merchant_forwarding PRIVATE vq_gui vq_platform_sim vq_modem_sim vq_warnings
    CURL::libcurl)
endif()

# bench_merchant_console [rounds]: how long closing the merchant console takes when the
# platform answers the offline report and when it never does.
if(TARGET vq_platform_sim)
  add_executable(bench_merchant_console ${CMAKE_CURRENT_LIST_DIR}/bench_merchant_console.cpp)
  target_link_libraries(bench_merchant_console PRIVATE vq_gui vq_platform_sim vq_warnings)
endif()

# bench_upload_cpu [client|curl|both] [uploads]: one SMS upload's client-side work next to
# bare libcurl's same POST; a driver for callgrind (see the file's head).
if(TARGET vq_platform_sim)
  add_executable(bench_upload_cpu ${CMAKE_CURRENT_LIST_DIR}/bench_upload_cpu.cpp)
  target_link_libraries(bench_upload_cpu PRIVATE vq_gui vq_platform_sim vq_warnings CURL::libcurl)
endif()
