# The merchant console window and its own widgets.
target_sources(vq_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConfigCentreWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MerchantConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UploadPage.cpp
)
