# What `cmake --install` puts under its prefix, and the Debian package made of
# the same files by `cpack -G DEB`:
#   bin/vorn, lib/x86_64-linux-gnu/jni/libVornNative.so with libCABINET.so
#   beside it (where the library looks for it), share/java/VornNative.jar,
#   share/man/man1/vorn.1.
include(GNUInstallDirs)

# The folder for Java native libraries on Debian: its Java runtimes look there
# by default, so the installed jar loads the installed library, and as the
# dynamic linker does not, the package needs no ldconfig run.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VORN_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/jni)
else()
  set(VORN_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/jni)
endif()

# The command finds the library from wherever the prefix has been put.
file(RELATIVE_PATH vorn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${VORN_INSTALL_LIBDIR})
set_target_properties(vorn PROPERTIES INSTALL_RPATH "$ORIGIN/${vorn_bin_to_lib}")
target_compile_definitions(vorn PRIVATE VORN_VERSION="${PROJECT_VERSION}")

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VornNative CABINET LIBRARY DESTINATION ${VORN_INSTALL_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/VornNative.jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java)

configure_file(${PROJECT_SOURCE_DIR}/cli/vorn.1.in ${PROJECT_BINARY_DIR}/vorn.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: vornnative_VERSION_ARCH.deb, files under /usr, its
# Depends worked out by dpkg-shlibdeps from the libraries the files link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornnative)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VornNative developers")
set(CPACK_PACKAGE_CONTACT "VornNative developers <vornnative@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "native services for a Java graphics tool: clipboard, cabinets, GIF, JPEG, AU")
set(CPACK_PACKAGE_DESCRIPTION
  "VornNative gives a Java program six services: clipboard text, opening a file with\n\
its associated program, packing files into an MSZIP cabinet, making a GIF's\n\
top-left colour transparent, saving a pixel array as JPEG and converting WAV\n\
sound to 8012 Hz mu-law AU. The package holds the library with its cabinet\n\
library, the jar that loads it, and the vorn command.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The clipboard is the desktop's through its tool (Wayland's or X11's); the
# association is read from the shared MIME database. Without them the two
# desktop services return 0, and the rest works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xclip | xsel | wl-clipboard, shared-mime-info")
# The jar needs a Java runtime; the command and the library do not.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre-headless | java8-runtime-headless")
include(CPack)
