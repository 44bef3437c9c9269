# The merchant console's "统计" tab. Qt Charts is linked by the window library alone.
find_package(Qt6 REQUIRED COMPONENTS Charts)
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CardStatsModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatsCharts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatsTab.cpp
)
target_link_libraries(vq_gui PRIVATE Qt6::Charts)
