# Packs VornNative.jar: the classes, and under native/FOLDER/ each native
# library with a list "files" of their SHA-256 digests, which the class checks
# an extracted copy against before loading it.
#   cmake -DJAR_TOOL= -DCLASSES= -DOUTPUT= -DSTAGE= -DVERSION=
#         -DLINUX_FOLDER= -DLINUX_LIBRARY= -DLINUX_CABINET= [-DWINDOWS_NATIVES=]
#         [-DVERSION_9=] -P make_jar.cmake
# VERSION_9: classes for Java 9 on (module-info.class), a multi-release jar.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/classes)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${CLASSES}
  WORKING_DIRECTORY ${STAGE}/classes RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${CLASSES}")
endif()
file(REMOVE_RECURSE ${STAGE}/classes/META-INF)

# carry(FOLDER FILE...): the files under native/FOLDER/, the main library first.
function(carry folder)
  set(target ${STAGE}/classes/native/${folder})
  file(MAKE_DIRECTORY ${target})
  set(list "")
  foreach(library IN LISTS ARGN)
    cmake_path(GET library FILENAME name)
    file(COPY_FILE ${library} ${target}/${name})
    file(SHA256 ${library} digest)
    string(APPEND list "${digest}  ${name}\n")
  endforeach()
  file(WRITE ${target}/files "${list}")
endfunction()

carry(${LINUX_FOLDER} ${LINUX_LIBRARY} ${LINUX_CABINET})
if(WINDOWS_NATIVES)
  if(NOT EXISTS ${WINDOWS_NATIVES}/VornNative.dll)
    message(FATAL_ERROR "VORN_WINDOWS_NATIVES: no VornNative.dll in ${WINDOWS_NATIVES}")
  endif()
  file(GLOB dlls ${WINDOWS_NATIVES}/*.dll)
  list(REMOVE_ITEM dlls ${WINDOWS_NATIVES}/VornNative.dll)
  carry(windows-x86_64 ${WINDOWS_NATIVES}/VornNative.dll ${dlls})
endif()

set(versioned "")
set(release "")
if(VERSION_9)
  set(versioned --release 9 -C ${VERSION_9} .)
  set(release "Multi-Release: true\n")
endif()
file(WRITE ${STAGE}/manifest.txt
  "Implementation-Title: VornNative\nImplementation-Version: ${VERSION}\n${release}")
execute_process(COMMAND ${JAR_TOOL} cfm ${OUTPUT}.part ${STAGE}/manifest.txt -C ${STAGE}/classes . ${versioned}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "jar failed for ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
