# `cmake --install <build folder> [--prefix P]` lays out the program folder as the build does
# (the program finds its modules next to itself): P/lib/telvium/ holds the program, the
# relauncher, the shared DDE library, the bridges, res/ and Controller/ with the driver modules
# and their list; P/bin/telvium links to the program; a desktop entry and an icon go to
# P/share. The HMI simulator is a test tool: only its own component installs it
# (`cmake --install <build> --component simulator`).
include(GNUInstallDirs)
set(TELVIUM_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/telvium")

# Installed, the program and the relauncher find libtelvium_dde.so beside themselves.
set_target_properties(telvium Relauncher PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS telvium Relauncher RUNTIME DESTINATION ${TELVIUM_INSTALL_PROGRAM_DIR} COMPONENT program)
install(TARGETS telvium_dde sheetbridge imagelink LIBRARY DESTINATION ${TELVIUM_INSTALL_PROGRAM_DIR} COMPONENT program)
get_property(_drivers GLOBAL PROPERTY TELVIUM_DRIVER_TARGETS)
install(TARGETS ${_drivers} LIBRARY DESTINATION ${TELVIUM_INSTALL_PROGRAM_DIR}/Controller COMPONENT program)
install(FILES ${TELVIUM_CONTROLLER_DIR}/ControllerList.ini DESTINATION ${TELVIUM_INSTALL_PROGRAM_DIR}/Controller
        COMPONENT program)
install(DIRECTORY ${TELVIUM_BIN_DIR}/res DESTINATION ${TELVIUM_INSTALL_PROGRAM_DIR} COMPONENT program)
# The bridge answers under every name the spreadsheet versions ask for.
foreach(_name SheetBridge2000 SheetBridge2003 SheetBridge2007 SheetBridge2010)
  install(CODE "file(CREATE_LINK SheetBridge2013.so
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TELVIUM_INSTALL_PROGRAM_DIR}/${_name}.so\" SYMBOLIC)"
    COMPONENT program)
endforeach()
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${TELVIUM_INSTALL_PROGRAM_DIR}/telvium
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/telvium\" SYMBOLIC)"
  COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/resources/telvium.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/resources/telvium.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT program)

# Everything the program component installs, built in one go: the demo builds it, so an install
# after the demo finds every file.
add_custom_target(telvium_program)
add_dependencies(telvium_program telvium Relauncher telvium_dde sheetbridge imagelink ${_drivers})

if(TARGET hmisim)
  install(TARGETS hmisim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator EXCLUDE_FROM_ALL)
endif()
