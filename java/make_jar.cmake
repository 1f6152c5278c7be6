# Packs VornNative.jar: the classes, and under org/vornnative/native/FOLDER/
# each machine's native libraries with a list "files" of their SHA-256
# digests, which the loader checks an extracted copy against before loading
# it. The folder lies under the project's own path, so that a jar merged from
# several libraries' jars keeps each one's natives apart.
#   cmake -DJAR_TOOL= -DCLASSES= -DOUTPUT= -DSTAGE= -DVERSION=
#         -DNATIVES="FOLDER=DIRECTORY;..." -P make_jar.cmake   ("|" may stand for ";")
#         [-DVERSION_9=DIRECTORY]   classes for Java 9 on (module-info.class): a multi-release jar
#         [-DCLASSES_ONLY=ON]       no natives: the jar for a system whose packages install the library
# A linux-* folder takes DIRECTORY's libVornNative.so and libCABINET.so; a
# windows-* folder its VornNative.dll alone (the cabinet library is Windows's
# own, and msjava.dll beside the 32-bit DLL is the test host's stand-in).
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/classes)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${CLASSES}
  WORKING_DIRECTORY ${STAGE}/classes RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${CLASSES}")
endif()
# The classes' own manifest gives way to ours; classes for later Java
# versions (META-INF/versions/) stay, and the jar says it holds them.
file(REMOVE ${STAGE}/classes/META-INF/MANIFEST.MF)
set(release "")
if(IS_DIRECTORY ${STAGE}/classes/META-INF/versions)
  set(release "Multi-Release: true\n")
endif()

set(root org/vornnative/native)

# carry(FOLDER FILE...): the files under ROOT/FOLDER/, the main library first.
function(carry folder)
  set(target ${STAGE}/classes/${root}/${folder})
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

# "|" stands for ";" where a build rule cannot pass a list.
string(REPLACE "|" ";" NATIVES "${NATIVES}")
set(seen "")
foreach(pair IN LISTS NATIVES)
  if(NOT pair MATCHES "^((linux|windows)-[a-z0-9_]+)=(.+)$")
    message(FATAL_ERROR "natives: '${pair}' is not FOLDER=DIRECTORY with FOLDER linux-CPU or windows-CPU")
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(system ${CMAKE_MATCH_2})
  set(directory ${CMAKE_MATCH_3})
  if(folder IN_LIST seen)
    message(FATAL_ERROR "natives: ${folder} given twice")
  endif()
  list(APPEND seen ${folder})
  if(system STREQUAL "linux")
    set(files ${directory}/libVornNative.so ${directory}/libCABINET.so)
  else()
    set(files ${directory}/VornNative.dll)
  endif()
  foreach(file IN LISTS files)
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      cmake_path(GET file FILENAME name)
      message(FATAL_ERROR "natives: ${folder}: no ${name} in ${directory}")
    endif()
  endforeach()
  carry(${folder} ${files})
endforeach()
if(NOT seen AND NOT CLASSES_ONLY)
  message(FATAL_ERROR "natives: no folder given")
elseif(seen AND CLASSES_ONLY)
  message(FATAL_ERROR "natives: a classes-only jar carries no folder")
endif()

set(versioned "")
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
