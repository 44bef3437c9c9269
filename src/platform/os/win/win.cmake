# The Windows halves of the OS layer for a Windows build with Qt for Windows, in place of
# ProgramLocatorLinux.cpp, ForeignListViewAtspi.cpp/ForeignListViewNone.cpp and SecretBox.cpp
# (libsodium). The plain Win32 files are also built alone, and tested under Wine, by win/CMakeLists.txt.
set(VQ_OS_WIN_DIR ${CMAKE_CURRENT_LIST_DIR})
target_sources(vq_core PRIVATE
  ${VQ_OS_WIN_DIR}/WinText.cpp
  ${VQ_OS_WIN_DIR}/WinProgramLocator.cpp
  ${VQ_OS_WIN_DIR}/WinForeignListView.cpp
  ${VQ_OS_WIN_DIR}/WinSecret.cpp
  ${VQ_OS_WIN_DIR}/WinKnownFolders.cpp
  ${VQ_OS_WIN_DIR}/ProgramLocatorWindows.cpp
  ${VQ_OS_WIN_DIR}/ForeignListViewWindows.cpp
  ${VQ_OS_WIN_DIR}/SecretBoxWindows.cpp
)
target_compile_definitions(vq_core PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_libraries(vq_core PRIVATE crypt32 bcrypt advapi32 shell32 ole32 uuid comctl32)
