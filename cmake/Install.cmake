# What `cmake --install` puts under its prefix (debian/ packages the same
# files, with the classes-only jar below instead of VornNative.jar):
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

# The jar without the libraries, for a system whose packages install the
# library where Java runtimes look (debian/): named as Debian's Java policy
# asks, with the unversioned link. Only on request:
#   cmake --install BUILD --component classes-jar
if(TARGET VornNativeJar)
  install(FILES ${PROJECT_BINARY_DIR}/VornNative-classes.jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java
    RENAME vornnative-${PROJECT_VERSION}.jar COMPONENT classes-jar EXCLUDE_FROM_ALL)
  install(CODE "file(CREATE_LINK vornnative-${PROJECT_VERSION}.jar
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/java/vornnative.jar\" SYMBOLIC)"
    COMPONENT classes-jar EXCLUDE_FROM_ALL)
endif()
