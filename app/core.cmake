# Adapters, run options and the driver folders (arvex_app_core), the servers'
# start-up and the headless runner (arvex_headless), and arvex-remote.
add_library(arvex_app_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/adapters.h
  ${CMAKE_CURRENT_SOURCE_DIR}/adapters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/adapterrecord.h
  ${CMAKE_CURRENT_SOURCE_DIR}/adapterrecord.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programinfo.h
  ${CMAKE_CURRENT_SOURCE_DIR}/runoptions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/runoptions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/configfile.h
  ${CMAKE_CURRENT_SOURCE_DIR}/configfile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/rawfolder.h
  ${CMAKE_CURRENT_SOURCE_DIR}/rawfolder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settingsadapters.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settingsadapters.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/driverchoice.h
  ${CMAKE_CURRENT_SOURCE_DIR}/driverchoice.cpp
)
target_include_directories(arvex_app_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# arvex_protocol: the port base and the shared reading of numbers and
# addresses (textvalues.h); arvex_paths: the recording volumes.
target_link_libraries(arvex_app_core PUBLIC Qt5::Core Qt5::Network arvex_protocol arvex_paths arvex_device)

# The headless runner and arvex-remote need the server.
if(TARGET arvex_server)
  add_library(arvex_headless STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/stopsignals.h
    ${CMAKE_CURRENT_SOURCE_DIR}/stopsignals.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/serverstart.h
    ${CMAKE_CURRENT_SOURCE_DIR}/serverstart.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/headless.h
    ${CMAKE_CURRENT_SOURCE_DIR}/headless.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/foldedlog.h
    ${CMAKE_CURRENT_SOURCE_DIR}/foldedlog.cpp
  )
  target_link_libraries(arvex_headless PUBLIC arvex_app_core arvex_server)

  add_executable(arvex-remote ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(arvex-remote PRIVATE arvex_headless)
  # The menu entry and icon come with the window.
  set(desktop_entry)
  if(TARGET arvex_desktop)
    target_link_libraries(arvex-remote PRIVATE arvex_desktop)
    target_compile_definitions(arvex-remote PRIVATE ARVEX_HAVE_DESKTOP)
    set(desktop_entry DESKTOP)
  endif()
  arvex_install_program(arvex-remote "serve cameras and raw-file recordings over UDP"
                        COMPLETION ${desktop_entry})
endif()
