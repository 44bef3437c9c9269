# The merchant pool's statistics: the counter fed by the forwarder, the per-minute store beside
# the outbox, the thread that counts and makes the tab's snapshots, and CSV export.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CsvExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PoolStats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmsTally.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatsStore.cpp
)
