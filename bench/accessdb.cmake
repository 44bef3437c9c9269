# bench_accessdb [LARGE_SMS_MDB] [SMALL_SMS_MDB]: what an SMS poll cycle costs, small vs 50,000 records.
add_executable(bench_accessdb ${CMAKE_CURRENT_LIST_DIR}/bench_accessdb.cpp)
target_link_libraries(bench_accessdb PRIVATE vq_core vq_warnings)
target_compile_definitions(bench_accessdb PRIVATE VQ_REPO_DIR="${PROJECT_SOURCE_DIR}")
