# The Debian package, with `cpack -G DEB` in the build folder. Its runtime
# dependencies come from the libraries the binary links (dpkg-shlibdeps),
# and the icon theme its icons belong to.

set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR "The Veltrane developers")
set(CPACK_PACKAGE_CONTACT "Veltrane developers <veltrane@example.org>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "task list for switching to applications and ending processes")
set(CPACK_PACKAGE_DESCRIPTION
"Veltrane shows one small window with a sorted list of either the running
applications (the desktop's visible, titled windows) or the running
processes. From the list you bring an application to the front, or end
the process behind a row.

Ending asks no confirmation and ends the whole process; it never reaches
a process other than the one the list showed. It runs on X11 desktops
and under XWayland.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Stripping leaves the compilers' names and versions (.comment); Debian's
# packages go without them, as does this one.
set(CPACK_VELTRANE_OBJCOPY ${CMAKE_OBJCOPY})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELTRANE_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icons go into the hicolor theme, whose index makes them found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS hicolor-icon-theme)
# The font the program asks for by name; any other is a stand-in with other metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What Debian asks of every package beyond the install tree: the licence as
# its copyright file, a changelog, compressed manual pages.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_tree.cmake)
set(CPACK_VELTRANE_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/debian-copyright)

# The changelog holds every release of NEWS, each dated as there.
set(changelog)
foreach(release IN LISTS VELTRANE_RELEASES)
  string(APPEND changelog "veltrane (${release}) unstable; urgency=medium\n\n")
  foreach(line IN LISTS VELTRANE_RELEASE_${release}_NOTES)
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(REGEX REPLACE "^- " "* " line "${line}")
    string(APPEND changelog "  ${line}\n")
  endforeach()
  string(APPEND changelog "\n -- ${CPACK_PACKAGE_CONTACT}  ${VELTRANE_RELEASE_${release}_RFC2822}\n\n")
endforeach()
string(STRIP "${changelog}" changelog)
set(CPACK_VELTRANE_CHANGELOG ${PROJECT_BINARY_DIR}/debian-changelog)
file(CONFIGURE OUTPUT ${CPACK_VELTRANE_CHANGELOG} CONTENT "${changelog}\n")
# The files' time stamps: the builder's SOURCE_DATE_EPOCH, else the release's day.
set(CPACK_VELTRANE_RELEASE_EPOCH ${VELTRANE_RELEASE_EPOCH})

include(CPack)
