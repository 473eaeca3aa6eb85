# `cmake --install <build> --prefix P`: the program (its page is built into it) with its GRLE
# converter, which it looks for in grleconvert/ beside its own file. On Windows both go to bin/ as
# in the downloads. On Linux they keep that layout in libexec/vrn-map-manager/, bin/ holds a link to
# the program (it finds its folder through /proc/self/exe, so through the link too), and the
# desktop entry and the icons follow the freedesktop layout, so the menu of a desktop can start it.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS vrn-map-manager RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS grleconvert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/grleconvert)
  return()
endif()

set(VRN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vrn-map-manager)
install(TARGETS vrn-map-manager RUNTIME DESTINATION ${VRN_INSTALL_PROGRAM_DIR})
install(TARGETS grleconvert RUNTIME DESTINATION ${VRN_INSTALL_PROGRAM_DIR}/grleconvert)
# The link is relative, so the installed tree can be moved (or packed under DESTDIR) as a whole.
file(RELATIVE_PATH VRN_BIN_TO_PROGRAM /${CMAKE_INSTALL_BINDIR} /${VRN_INSTALL_PROGRAM_DIR}/vrn-map-manager)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(REMOVE \"\${bin}/vrn-map-manager\")
  file(CREATE_LINK \"${VRN_BIN_TO_PROGRAM}\" \"\${bin}/vrn-map-manager\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/vrn-map-manager -> ${VRN_BIN_TO_PROGRAM}\")
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vrn-map-manager.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
