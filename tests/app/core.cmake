# Tests of the adapters, run options, driver folders and the servers' start-up.
arvex_add_test(tst_adapters SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_adapters.cpp
  LIBS arvex_app_core)
arvex_add_test(tst_runoptions SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_runoptions.cpp
  LIBS arvex_app_core)
arvex_add_test(tst_rawfolder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_rawfolder.cpp
  LIBS arvex_app_core)
arvex_add_test(tst_serverstart SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_serverstart.cpp
  LIBS arvex_headless Qt5::Network)
arvex_add_test(tst_driverchoice SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_driverchoice.cpp
  LIBS arvex_app_core)
arvex_add_test(tst_foldedlog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_foldedlog.cpp
  LIBS arvex_headless)
