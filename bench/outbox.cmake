# bench_outbox [count]: the SMS outbox's cost per SMS (add + remove) next to one upload and to
# a forward's median latency, with the outbox in the path and without it.
if(TARGET vq_platform_sim AND TARGET vq_modem_sim)
  add_executable(bench_outbox ${CMAKE_CURRENT_LIST_DIR}/bench_outbox.cpp)
  target_link_libraries(bench_outbox PRIVATE vq_gui vq_platform_sim vq_modem_sim vq_warnings CURL::libcurl)
endif()

# bench_outage_faults [count] [fault seconds] [keep-dir]: SMS pushed during a transport
# outage, a killed platform and a client stopped mid-outage, counted at the platform; the
# three programs run as processes of their own. Takes a few minutes.
if(TARGET vq-platform-sim AND TARGET vq-modem-sim AND TARGET vq-merchant-child)
  add_executable(bench_outage_faults ${CMAKE_CURRENT_LIST_DIR}/bench_outage_faults.cpp)
  target_link_libraries(bench_outage_faults PRIVATE Qt6::Core Qt6::Network vq_warnings CURL::libcurl
    PkgConfig::SQLITE3)
  target_compile_definitions(bench_outage_faults PRIVATE
    VQ_PLATFORM_SIM_EXE="$<TARGET_FILE:vq-platform-sim>"
    VQ_MODEM_SIM_EXE="$<TARGET_FILE:vq-modem-sim>"
    VQ_MERCHANT_CHILD_EXE="$<TARGET_FILE:vq-merchant-child>")
  add_dependencies(bench_outage_faults vq-platform-sim vq-modem-sim vq-merchant-child)
endif()
