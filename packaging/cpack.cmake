# The Debian package: `cpack -G DEB` in the build folder writes
# vandrel_<version>-<release>_<arch>.deb. Its library dependencies are found
# by dpkg-shlibdeps from the installed binaries; the font and Qt's Chinese
# translations are added by hand because nothing links to them. The encoder
# is inside the program, so xdelta3 is not a dependency.

set(VANDREL_PACKAGE_MAINTAINER "Vandrel maintainers <vandrel@example.org>" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")
set(VANDREL_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")

set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "Vandrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANDREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make and apply binary delta patches")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vandrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Only what the install rules name, nothing from the source tree.
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")

# One package of both components: the program's files (CMake's default
# component) and the Debian-only ones that a source install leaves out.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANDREL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANDREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own Chinese texts (the boxes' and dialogs' buttons) are data that
# nothing links to, like the font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
# The desktop's own file dialog: GTK desktops through Qt's GTK theme, the
# others through the xdg portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme")
# The X11 platform plugin comes with libqt6gui6; a Wayland session without
# this one runs the window through XWayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# CPack puts the summary above as the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vandrel makes a small patch file that holds the difference between two
versions of a large file, such as a disc image or an archive, and rebuilds
the new version from the old one and the patch. Files can be dropped onto
its fields from the file manager, and names for the patch and the rebuilt
file are proposed.

The delta coding is done by the xdelta3 encoder (VCDIFF format), which
Vandrel carries inside itself; patches are interchangeable with those of
xdelta3. The program's texts are Chinese.")

include(CPack)
