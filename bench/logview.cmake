# The merchant log window under a stream of lines (run by hand): bench/bench_logview [lines] [batch]
add_executable(bench_logview ${CMAKE_CURRENT_LIST_DIR}/bench_logview.cpp)
target_link_libraries(bench_logview PRIVATE vq_gui vq_warnings)
