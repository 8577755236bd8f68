# Compares a VCGlib tree with the release meshpolish was written against
# (vcglib_release.txt): stops when one of the recorded files is missing and
# warns when one differs from the recorded release. Also runs as a script:
#   cmake -DVCGLIB_DIR=<tree> -P meshpolish/vcglib_release.cmake
set(VCGLIB_RECORD ${CMAKE_CURRENT_LIST_DIR}/vcglib_release.txt)

function(check_vcglib_release vcglib_dir)
  file(STRINGS ${VCGLIB_RECORD} vcglib_record REGEX "^(release|sha256) ")
  set(vcglib_changed "")
  foreach(line ${vcglib_record})
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 kind)
    list(GET fields 1 value)
    if(kind STREQUAL "release")
      set(vcglib_release ${value})
    else()
      list(GET fields 2 header)
      if(NOT EXISTS "${vcglib_dir}/${header}")
        message(FATAL_ERROR "VCGlib in ${vcglib_dir} has no ${header}")
      endif()
      file(SHA256 "${vcglib_dir}/${header}" actual)
      if(NOT actual STREQUAL value)
        list(APPEND vcglib_changed ${header})
      endif()
    endif()
  endforeach()
  if(vcglib_changed)
    list(JOIN vcglib_changed ", " vcglib_changed)
    message(WARNING "VCGlib in ${vcglib_dir} is not release ${vcglib_release}, which meshpolish was written "
            "against; these of its files differ: ${vcglib_changed}. decimate.cpp, guarded_hole_fill.cpp and "
            "ply_check.cpp follow that release's code; check them against this one (see "
            "meshpolish/vcglib_release.txt).")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_vcglib_release(${VCGLIB_DIR})
endif()
