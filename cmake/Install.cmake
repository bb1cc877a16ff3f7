# Installing the Linux way (GNUInstallDirs) and the Debian package (cpack -G DEB).
#   bin/                          installtvm, tvmpack, tvmworld
#   libexec/installtvm/           tvmcommand, which the installer starts (Session::helperFolder)
#   share/applications/           installtvm.desktop
#   share/metainfo/               org.example.installtvm.metainfo.xml (AppStream)
#   share/icons/hicolor/N/apps/   installtvm.png from 16 to 256 px and installtvm.svg, drawn
#                                 from the program's own logo at build time
#   share/man/man1/               installtvm.1, and tvmworld.1 and tvmpack.1 made from their --help
#   share/bash-completion/completions/  tvmworld, tvmpack
#   share/doc/installtvm/         README.md, world.md, package-format.md, copyright, changelog.gz
include(GNUInstallDirs)
# Installing and packaging take what is built and build nothing themselves
# (scripts/package.sh builds the installed targets first): a test that does
# not build does not stop the package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS installtvm tvmpack tvmworld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installer looks for its helper in ../libexec/installtvm relative to its own folder.
install(TARGETS tvmcommand RUNTIME DESTINATION libexec/installtvm)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/installtvm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/installtvm.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.example.installtvm.metainfo.xml)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/world.md ${CMAKE_SOURCE_DIR}/docs/package-format.md
              ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(tool tvmworld tvmpack)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/tvmtools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# The manual pages and the changelog, gzipped as Debian installs them: the
# pages of tvmworld and tvmpack from their templates and their own --help.
set(tvm_doc_dir ${CMAKE_BINARY_DIR}/packaged)
set(tvm_pages ${tvm_doc_dir}/man/installtvm.1.gz)
add_custom_command(OUTPUT ${tvm_doc_dir}/man/installtvm.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tvm_doc_dir}/man
  COMMAND gzip -9n < ${CMAKE_SOURCE_DIR}/man/installtvm.1 > ${tvm_doc_dir}/man/installtvm.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/man/installtvm.1
  COMMENT "Compressing the manual page of installtvm")
foreach(tool tvmworld tvmpack)
  add_custom_command(OUTPUT ${tvm_doc_dir}/man/${tool}.1.gz
    COMMAND bash ${CMAKE_SOURCE_DIR}/man/make_page.sh $<TARGET_FILE:${tool}> ${CMAKE_SOURCE_DIR}/man/${tool}.1.in
            ${tvm_doc_dir}/man/${tool}.1.gz
    DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/man/make_page.sh ${CMAKE_SOURCE_DIR}/man/${tool}.1.in
    COMMENT "Writing the manual page of ${tool}")
  list(APPEND tvm_pages ${tvm_doc_dir}/man/${tool}.1.gz)
endforeach()
add_custom_command(OUTPUT ${tvm_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${tvm_doc_dir}
  COMMAND gzip -9n < ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${tvm_doc_dir}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the changelog")
add_custom_target(tvm_docs ALL DEPENDS ${tvm_pages} ${tvm_doc_dir}/changelog.gz)
install(FILES ${tvm_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tvm_doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_executable(tvmicon ${CMAKE_SOURCE_DIR}/packaging/make_icon.cpp)
target_link_libraries(tvmicon PRIVATE tvm_ui Qt6::Gui)
set(tvm_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(tvm_icons ${tvm_icon_dir}/scalable/apps/installtvm.svg)
foreach(size 16 32 48 64 128 256)
  list(APPEND tvm_icons ${tvm_icon_dir}/${size}x${size}/apps/installtvm.png)
endforeach()
add_custom_command(OUTPUT ${tvm_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tvmicon> ${tvm_icon_dir}
  DEPENDS tvmicon
  COMMENT "Drawing the desktop icons")
add_custom_target(tvm_icons ALL DEPENDS ${tvm_icons})
install(DIRECTORY ${tvm_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

if(TVM_BUILD_TESTS)
  # The checkers of the package's files; a test whose checker is missing
  # fails, saying what installs it (scripts/deps.sh --tests).
  function(tvm_checked_test name program package)
    find_program(TVM_${program}_PROGRAM ${program})
    if(TVM_${program}_PROGRAM)
      add_test(NAME ${name} COMMAND ${TVM_${program}_PROGRAM} ${ARGN})
    else()
      add_test(NAME ${name} COMMAND sh -c "echo '${program} is missing (Debian package ${package}): bash scripts/deps.sh --tests' >&2; exit 1")
    endif()
  endfunction()
  tvm_checked_test(DesktopFile.Validates desktop-file-validate desktop-file-utils
                   ${CMAKE_SOURCE_DIR}/packaging/installtvm.desktop)
  tvm_checked_test(Metainfo.Validates appstreamcli appstream validate --no-net --pedantic
                   ${CMAKE_SOURCE_DIR}/packaging/installtvm.metainfo.xml)
  add_test(NAME Packaging.ManualPagesRender
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/manual_pages.sh ${tvm_doc_dir}/man)
  add_test(NAME Packaging.CompletionOffersCommandsAndOptions
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/completion.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                   ${CMAKE_SOURCE_DIR}/packaging/completion/tvmtools.bash)
  add_test(NAME Packaging.VersionsAgree
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/versions.sh ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR})
endif()

# The maintainer is the one of packaging/debian/control.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/control tvm_maintainer REGEX "^Maintainer:")
string(REGEX REPLACE "^Maintainer:[ \t]*" "" tvm_maintainer "${tvm_maintainer}")
if(NOT tvm_maintainer MATCHES "<[^@>]+@[^>]+>")
  message(FATAL_ERROR "packaging/debian/control has no Maintainer field with an address")
endif()

set(CPACK_PACKAGE_NAME installtvm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${tvm_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Setup program of the Tavelmo school-network suite, on a simulated Windows world")
set(CPACK_PACKAGE_DESCRIPTION "installTVM installs the Tavelmo suite on the computers of a small school \
network. It runs on a simulated Windows 95/98/ME network (folders for the drives, a registry file per computer, \
a network description), made on first start in ~/.local/share/installtvm/world or with tvmworld.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time for worlds whose shares are served over SMB, and the
# servers "tvmworld serve" starts: neither is needed for the folder worlds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsmbclient")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "samba")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
