# Installation: the program folder, the command on the PATH, and what a Linux
# desktop needs to list the program in its menu (desktop entry, icons,
# AppStream metadata), plus a manual page and the package's documents.
#
#   <prefix>/libexec/vandrel/vandrel      the program
#   <prefix>/libexec/vandrel/vandrel-cmd  the job-script interpreter; the
#                                         program finds it in its own folder
#   <prefix>/bin/vandrel -> ../libexec/vandrel/vandrel
#
# The program folder is also where an external "Xdelta.exe" is looked for, so
# it must be a folder of its own, not bin/. A symbolic link is enough on the
# PATH: the program finds its folder through /proc/self/exe, which resolves it.

include(GNUInstallDirs)

# libexec: the place for programs that users do not start by their own name
# (FHS 3.0, Debian policy 9.1.1).
set(VANDREL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/vandrel" CACHE STRING
    "The program folder, relative to the prefix: vandrel, vandrel-cmd and an external Xdelta.exe")
set(VANDREL_APP_ID "io.github.vandrel.Vandrel")
# Icon sizes of the hicolor theme that the menu, the dock and the software
# centre ask for.
set(VANDREL_ICON_SIZES 16 24 32 48 64 128 256)

# Folders made by the installation are 0755 whatever the umask (lintian and
# dpkg expect it).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(pkg_src ${CMAKE_CURRENT_LIST_DIR})
set(pkg_bin ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_bin})

# The layout, for the test that installs the build and checks it.
file(CONFIGURE OUTPUT ${pkg_bin}/layout.sh CONTENT [[
program_dir='@VANDREL_PROGRAM_DIR@'
bin_dir='@CMAKE_INSTALL_BINDIR@'
data_dir='@CMAKE_INSTALL_DATADIR@'
man_dir='@CMAKE_INSTALL_MANDIR@'
app_id='@VANDREL_APP_ID@'
icon_sizes='@VANDREL_ICON_SIZES@'
]] @ONLY)

# Everything below is made by the normal build (`cmake --build`, target
# all). Before anything is copied, the installation checks that it is all
# there, so that an incomplete build never leaves a half-installed prefix.
# (Filled in once the generated files are known, at the end of this file.)
set(install_needs $<TARGET_FILE:vandrel> $<TARGET_FILE:vandrel-cmd>)

install(CODE "include(\"${pkg_bin}/check_built.cmake\")")

# The program and its interpreter, side by side.
install(TARGETS vandrel vandrel-cmd RUNTIME DESTINATION ${VANDREL_PROGRAM_DIR})

# bin/vandrel: a relative link, so the tree can be moved or staged (DESTDIR).
file(RELATIVE_PATH link_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${VANDREL_PROGRAM_DIR}/vandrel)
file(CREATE_LINK ${link_target} ${pkg_bin}/vandrel SYMBOLIC)
install(PROGRAMS ${pkg_bin}/vandrel DESTINATION ${CMAKE_INSTALL_BINDIR})

# Icons: drawn by the window's own icon code at every hicolor size.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(vandrel_icon_render ${pkg_src}/render_icons.cpp ${PROJECT_SOURCE_DIR}/ui/qt/app_icon.cpp)
target_include_directories(vandrel_icon_render PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vandrel_icon_render PRIVATE Qt6::Gui)
set(icon_files)
foreach(size IN LISTS VANDREL_ICON_SIZES)
  list(APPEND icon_files ${pkg_bin}/icons/${size}x${size}/vandrel.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:vandrel_icon_render> ${pkg_bin}/icons ${VANDREL_ICON_SIZES}
  DEPENDS vandrel_icon_render
  COMMENT "Rendering the program icon at the hicolor sizes")

# Debian wants manual pages and changelogs compressed, without a time stamp.
find_program(VANDREL_GZIP gzip REQUIRED)
set(doc_files)
# The manual page names the program folder of this installation.
configure_file(${pkg_src}/vandrel.1.in ${pkg_bin}/vandrel.1 @ONLY)
foreach(in ${pkg_bin}/vandrel.1 ${pkg_src}/changelog.Debian)
  get_filename_component(name ${in} NAME)
  add_custom_command(
    OUTPUT ${pkg_bin}/${name}.gz
    COMMAND ${VANDREL_GZIP} -9 -n -c ${in} > ${pkg_bin}/${name}.gz
    DEPENDS ${in}
    COMMENT "Compressing ${name}")
  list(APPEND doc_files ${pkg_bin}/${name}.gz)
endforeach()

add_custom_target(vandrel_install_files ALL DEPENDS ${icon_files} ${doc_files})
list(APPEND install_needs ${icon_files} ${pkg_bin}/vandrel.1.gz)

foreach(size IN LISTS VANDREL_ICON_SIZES)
  install(FILES ${pkg_bin}/icons/${size}x${size}/vandrel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${pkg_src}/vandrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg_src}/${VANDREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The patch set's type, so that a double-click on a set opens Vandrel.
install(FILES ${pkg_src}/${VANDREL_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${VANDREL_APP_ID}.xml)
install(FILES ${pkg_bin}/vandrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The copyright file names the Debian versions of the sources inside the built-in
# encoder, known once the encoder is built.
add_custom_command(
  OUTPUT ${pkg_bin}/copyright
  COMMAND ${CMAKE_COMMAND} -DIN=${pkg_src}/copyright.in -DOUT=${pkg_bin}/copyright
          -DVERSIONS=${VANDREL_ENCODER_VERSIONS} -DVANDREL_PROGRAM_DIR=${VANDREL_PROGRAM_DIR}
          -P ${pkg_src}/configure_copyright.cmake
  DEPENDS ${pkg_src}/copyright.in ${pkg_src}/configure_copyright.cmake ${VANDREL_ENCODER_VERSIONS} vandrel_encoder
  COMMENT "Writing the package's copyright file")
add_custom_target(vandrel_copyright ALL DEPENDS ${pkg_bin}/copyright)
list(APPEND install_needs ${pkg_bin}/copyright)
install(FILES ${pkg_bin}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vandrel)
# Files only the Debian package carries: a plain `cmake --install` leaves
# them out (EXCLUDE_FROM_ALL); cpack.cmake packs this component as well.
install(FILES ${pkg_bin}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vandrel
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${pkg_src}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vandrel
        COMPONENT debian EXCLUDE_FROM_ALL)

# The check that runs first (CMake runs a directory's install rules in the
# order they were given; this file's rules are the top directory's and
# nothing else installs). It is written to a script that the first rule
# includes.
string(REPLACE ";" "\" \"" install_needs_quoted "${install_needs}")
file(GENERATE OUTPUT ${pkg_bin}/check_built.cmake CONTENT "
foreach(needed \"${install_needs_quoted}\")
  if(NOT EXISTS \"\${needed}\")
    message(FATAL_ERROR \"Vandrel is not completely built (\${needed} is missing); nothing was installed. Build it first: cmake --build ${CMAKE_BINARY_DIR}\")
  endif()
endforeach()
")
