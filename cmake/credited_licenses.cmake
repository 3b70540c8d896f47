# The licence texts of the libraries the About dialog credits (dialogs/about_body.cpp), for the
# "licenses" folder beside the program: per library a text file named after it, holding Debian's
# copyright file of the library's package and then the full texts of the licences that file
# names but keeps in /usr/share/common-licenses.
#
#   rk_credited_licenses(TARGET lumora_licenses FOLDER ${CMAKE_BINARY_DIR}/licenses)
#
# A library whose copyright file is missing stops the configuration with the package to install.

# name | packages whose /usr/share/doc folder may hold its copyright file | common licences
set(RK_CREDITED_LIBRARIES
    "libheif|libheif-dev,libheif1|LGPL-3,GPL-3"
    "libde265|libde265-dev,libde265-0|LGPL-3,GPL-3"
    "dav1d|libdav1d-dev,libdav1d6|"
    "FFmpeg|libavcodec-dev,libavcodec59|LGPL-2.1")

function(rk_credited_licenses)
  cmake_parse_arguments(ARG "" "TARGET;FOLDER" "" ${ARGN})
  set(outputs "")
  foreach(entry IN LISTS RK_CREDITED_LIBRARIES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 packages)
    list(GET fields 2 common)
    string(REPLACE "," ";" packages "${packages}")
    string(REPLACE "," ";" common "${common}")
    set(copyright "")
    foreach(package IN LISTS packages)
      if(NOT copyright AND EXISTS "/usr/share/doc/${package}/copyright")
        set(copyright "/usr/share/doc/${package}/copyright")
      endif()
    endforeach()
    if(NOT copyright)
      list(GET packages 0 wanted)
      message(FATAL_ERROR "No licence text for ${name}: install ${wanted} (tools/install-deps.sh)")
    endif()
    set(inputs "${copyright}")
    foreach(licence IN LISTS common)
      if(NOT EXISTS "/usr/share/common-licenses/${licence}")
        message(FATAL_ERROR "No /usr/share/common-licenses/${licence} for ${name}: install base-files")
      endif()
      list(APPEND inputs "/usr/share/common-licenses/${licence}")
    endforeach()
    set(output "${ARG_FOLDER}/${name}.txt")
    string(REPLACE ";" "|" joined "${inputs}")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_FOLDER}"
      COMMAND ${CMAKE_COMMAND} "-DINPUTS=${joined}" "-DOUTPUT=${output}"
              -P ${CMAKE_SOURCE_DIR}/cmake/join_texts.cmake
      DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/join_texts.cmake
      COMMENT "Licence text of ${name}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()
