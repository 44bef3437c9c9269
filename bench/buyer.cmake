# Buyer console under load (run by hand): bench/bench_buyer [rows] [waiting rows]
if(TARGET vq_platform_sim)
  add_executable(bench_buyer ${CMAKE_CURRENT_LIST_DIR}/bench_buyer.cpp)
  target_link_libraries(bench_buyer PRIVATE vq_gui vq_platform_sim vq_warnings)
endif()
# "取码_列表" single appends (run by hand): bench/bench_takenrows [appends]
add_executable(bench_takenrows ${CMAKE_CURRENT_LIST_DIR}/bench_takenrows.cpp)
target_link_libraries(bench_takenrows PRIVATE vq_core vq_warnings)
# "项目列表" with a big catalogue (run by hand): bench/bench_catalogue [projects]
if(TARGET vq_platform_sim)
  add_executable(bench_catalogue ${CMAKE_CURRENT_LIST_DIR}/bench_catalogue.cpp)
  target_link_libraries(bench_catalogue PRIVATE vq_gui vq_platform_sim vq_warnings)
endif()
