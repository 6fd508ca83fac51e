# Installing a program with what a user finds beside it:
#
#   arvex_install_program(TARGET "one-line description" [COMPLETION] [DESKTOP])
#
# puts TARGET in bin/ with a RUNPATH that finds the project's libraries in
# the prefix it is installed to; its man page, made from its --help by
# help2man at build time (with packaging/man/TARGET.h2m added when it
# exists); with COMPLETION its bash completion, made from its --help at
# build time (cmake/ArvexCompletion.cmake); with DESKTOP the desktop entry
# packaging/TARGET.desktop and the icons packaging/icons/hicolor/*/apps/TARGET.*.
include(GNUInstallDirs)

find_program(ARVEX_HELP2MAN help2man)
find_program(ARVEX_GZIP gzip)
if(NOT ARVEX_HELP2MAN OR NOT ARVEX_GZIP)
  message(STATUS "help2man or gzip not found: no man pages (scripts/install-deps.sh installs them)")
endif()

set(ARVEX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ARVEX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
# Programs run at build time to write their man page and completion: no
# display, and no leak report from a sanitizer build over the exit code.
set(ARVEX_BUILD_TIME_RUN ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
    ASAN_OPTIONS=detect_leaks=0 ARVEX_CLIENT_LOOPBACK_ONLY=1)

function(arvex_install_program target description)
  cmake_parse_arguments(P "COMPLETION;DESKTOP" "" "" ${ARGN})
  # bin/../lib: libarvex-client.so wherever the prefix is.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  if(ARVEX_HELP2MAN AND ARVEX_GZIP)
    set(page ${ARVEX_GENERATED_DIR}/man/${target}.1)
    set(include_args)
    set(include_file ${ARVEX_PACKAGING_DIR}/man/${target}.h2m)
    if(EXISTS ${include_file})
      set(include_args --include=${include_file})
    else()
      set(include_file)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARVEX_GENERATED_DIR}/man
      COMMAND ${ARVEX_BUILD_TIME_RUN} ${ARVEX_HELP2MAN} --no-info --section=1
              --name=${description} --version-string=${PROJECT_VERSION} ${include_args}
              --output=${page} $<TARGET_FILE:${target}>
      COMMAND ${ARVEX_GZIP} -9nf ${page}
      DEPENDS ${target} ${include_file}
      COMMENT "Man page of ${target} from its --help"
      VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  if(P_COMPLETION)
    set(script ${ARVEX_GENERATED_DIR}/completion/${target})
    add_custom_command(OUTPUT ${script}
      COMMAND ${ARVEX_BUILD_TIME_RUN} ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
              -DNAME=${target} -DTEMPLATE=${ARVEX_PACKAGING_DIR}/completion.bash.in
              -DOUTPUT=${script} -P ${PROJECT_SOURCE_DIR}/cmake/ArvexCompletion.cmake
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ArvexCompletion.cmake
              ${ARVEX_PACKAGING_DIR}/completion.bash.in
      COMMENT "Bash completion of ${target} from its --help"
      VERBATIM)
    add_custom_target(${target}_completion ALL DEPENDS ${script})
    install(FILES ${script} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()

  if(P_DESKTOP)
    install(FILES ${ARVEX_PACKAGING_DIR}/${target}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(DIRECTORY ${ARVEX_PACKAGING_DIR}/icons/hicolor
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
            FILES_MATCHING PATTERN "${target}.*")
  endif()
endfunction()
