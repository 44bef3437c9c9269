# The Access database wrapper. libmdb itself runs only in vq-mdb-reader, a child process per
# read (a damaged file can crash or hang libmdb), so vq_core does not link it.
target_sources(vq_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccessDb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessReaderProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessTable.cpp
)

if(NOT TARGET vq-mdb-reader)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/mdb-reader ${PROJECT_BINARY_DIR}/tools/mdb-reader)
endif()
# Anything linking vq_core can read Access files, so the reader is built with it. An installed
# client finds it next to its executable; a build tree uses this path.
add_dependencies(vq_core vq-mdb-reader)
target_compile_definitions(vq_core PRIVATE VQ_MDB_READER_BUILD_PATH="$<TARGET_FILE:vq-mdb-reader>")
