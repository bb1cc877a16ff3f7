# Installing the Linux way (GNUInstallDirs) and the Debian package (cpack -G DEB).
#   bin/                         installtvm, tvmpack, tvmworld
#   libexec/installtvm/          tvmcommand, which the installer starts (Session::helperFolder)
#   share/applications/          installtvm.desktop
#   share/icons/hicolor/N/apps/  installtvm.png, drawn from the program's own logo at build time
#   share/doc/installtvm/        README.md, world.md, package-format.md
include(GNUInstallDirs)
# Installing and packaging take what is built and build nothing themselves
# (scripts/package.sh builds the installed targets first): a test that does
# not build does not stop the package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS installtvm tvmpack tvmworld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The installer looks for its helper in ../libexec/installtvm relative to its own folder.
install(TARGETS tvmcommand RUNTIME DESTINATION libexec/installtvm)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/installtvm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/world.md ${CMAKE_SOURCE_DIR}/docs/package-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_executable(tvmicon ${CMAKE_SOURCE_DIR}/packaging/make_icon.cpp)
target_link_libraries(tvmicon PRIVATE tvm_ui Qt6::Gui)
set(tvm_icon_dir ${CMAKE_BINARY_DIR}/icons)
set(tvm_icons ${tvm_icon_dir}/48x48/apps/installtvm.png ${tvm_icon_dir}/128x128/apps/installtvm.png)
add_custom_command(OUTPUT ${tvm_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:tvmicon> ${tvm_icon_dir}
  DEPENDS tvmicon
  COMMENT "Drawing the desktop icons")
add_custom_target(tvm_icons ALL DEPENDS ${tvm_icons})
install(DIRECTORY ${tvm_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

if(TVM_BUILD_TESTS)
  find_program(TVM_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(TVM_DESKTOP_FILE_VALIDATE)
    add_test(NAME DesktopFile.Validates
             COMMAND ${TVM_DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/packaging/installtvm.desktop)
  else()
    add_test(NAME DesktopFile.Validates
             COMMAND sh -c "echo 'desktop-file-validate is missing: bash scripts/deps.sh' >&2; exit 1")
  endif()
endif()

set(CPACK_PACKAGE_NAME installtvm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "installTVM maintainers <installtvm@localhost>")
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
