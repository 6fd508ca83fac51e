# The client library as a package for other projects: ArvexConfig.cmake with
# its version file (find_package(Arvex 1) -> Arvex::client) and
# arvex-client.pc, both relocatable (found relative to where they lie).
include(CMakePackageConfigHelpers)
set(ARVEX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Arvex)
set(package_build_dir ${PROJECT_BINARY_DIR}/generated/package)

install(EXPORT ArvexTargets NAMESPACE Arvex:: DESTINATION ${ARVEX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ArvexConfig.cmake.in
  ${package_build_dir}/ArvexConfig.cmake INSTALL_DESTINATION ${ARVEX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${package_build_dir}/ArvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${package_build_dir}/ArvexConfig.cmake ${package_build_dir}/ArvexConfigVersion.cmake
  DESTINATION ${ARVEX_CMAKE_PACKAGE_DIR})

# pkg-config: the prefix from the file's own folder, LIBDIR/pkgconfig.
file(RELATIVE_PATH ARVEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ARVEX_PC_TO_PREFIX "${ARVEX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/arvex-client.pc.in ${package_build_dir}/arvex-client.pc @ONLY)
install(FILES ${package_build_dir}/arvex-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
