# bench_http [sequential-count] [burst-count] [threads]: the HTTP layer against the platform
# emulator next to bare libcurl doing the same POST: kept-alive round trip, burst throughput
# and the client's CPU per request.
if(TARGET vq_platform_sim)
  add_executable(bench_http ${CMAKE_CURRENT_LIST_DIR}/bench_http.cpp ${CMAKE_CURRENT_LIST_DIR}/HttpReference.h)
  target_link_libraries(bench_http PRIVATE vq_gui vq_platform_sim CURL::libcurl vq_warnings)
endif()
