# The system's own code: no exceptions, no run-time type information, and
# includes from the top of the tree ("support/files.h"). On Windows the
# platform's headers of platform/windows/include stand before the stand-ins'.
function(vorn_system_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  if(WIN32)
    target_include_directories(${target} BEFORE PUBLIC ${PROJECT_SOURCE_DIR}/platform/windows/include)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
