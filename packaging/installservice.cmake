# Installs the systemd unit and the defaults file for the prefix being
# installed to (run by cmake --install; see CMakeLists.txt).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(etc /etc)
else()
  set(etc ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(ARVEX_BINDIR ${CMAKE_INSTALL_PREFIX}/${ARVEX_INSTALL_BINDIR})
set(ARVEX_DEFAULTS_FILE ${etc}/default/arvex-remote)
# Written straight to its destination: installs into two places at once (the
# tests' prefix and cpack's) must not share a file in the build folder.
set(unit ${CMAKE_INSTALL_PREFIX}/lib/systemd/system/arvex-remote.service)
message(STATUS "Installing: $ENV{DESTDIR}${unit}")
configure_file(${ARVEX_PACKAGING_DIR}/arvex-remote.service.in "$ENV{DESTDIR}${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")

# An administrator's defaults file is kept; the new one goes beside it.
set(defaults ${ARVEX_PACKAGING_DIR}/arvex-remote.default)
set(installed "$ENV{DESTDIR}${ARVEX_DEFAULTS_FILE}")
set(name arvex-remote)
if(EXISTS "${installed}")
  file(SHA256 "${installed}" old)
  file(SHA256 "${defaults}" new)
  if(NOT old STREQUAL new)
    set(name arvex-remote.dist)
    message(STATUS "Kept ${ARVEX_DEFAULTS_FILE} as it is; the new one is ${name} beside it")
  endif()
endif()
file(INSTALL ${defaults} DESTINATION ${etc}/default RENAME ${name})
