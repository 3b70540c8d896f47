# Libraries the first picture does not need, loaded on their first call instead of at start-up
# (archives and their ciphers, the rarer decoders, colour profiles, and the fonts, which the HUD
# and the GUI load after the first picture).
#
# The dynamic loader maps every library a program needs, with everything those need in turn,
# and relocates them all before main: for lumora that was some 200 libraries and most of the
# time before the window could be made. The libraries below (media, the system imaging library,
# text recognition, barcodes, vector pictures, the network client and the decoders of the rarer
# formats) are linked through stand-ins instead (cmake/lazy_library.py): the program no longer
# names them, and the first call into one, from any thread, opens it.
#
#   rk_lazy_libraries(TARGET lumora)
set(RK_LAZY_LIBRARIES
  "avformat|av" "avcodec|av" "avutil|av" "swscale|sws_" "swresample|swr_"
  "vips|vips,im_" "rsvg-2|rsvg_" "cairo|cairo_" "gio-2.0|g_" "curl|curl_"
  "tesseract|_ZN9tesseract,_ZNK9tesseract,Tess" "ZXing|_ZN5ZXing,_ZNK5ZXing"
  "heif|heif_" "jxl|Jxl" "jxl_threads|Jxl" "raw_r|_ZN6LibRaw,_ZNK6LibRaw,libraw_"
  "tiff|TIFF,_TIFF" "exiv2|_ZN5Exiv2,_ZNK5Exiv2"
  "zip|zip_" "uchardet|uchardet_" "crypto|EVP_,OPENSSL_,CRYPTO_,ERR_,RAND_,SHA,HMAC,AES_,PKCS5_,MD5,OSSL_"
  "bz2|BZ2_" "b2|blake2" "dav1d|dav1d_" "webp|WebP" "webpdemux|WebP" "gif|DGif,EGif,Gif"
  "lcms2|cms,_cms" "harfbuzz|hb_" "freetype|FT_" "fontconfig|Fc")

enable_language(ASM)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(rk_lazy_libraries)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  set(sources)
  foreach(entry IN LISTS RK_LAZY_LIBRARIES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 prefixes)
    find_library(RK_LAZY_LIBRARY_${name} NAMES ${name} REQUIRED)
    set(base ${CMAKE_BINARY_DIR}/lazy-libraries/${name})
    add_custom_command(
      OUTPUT ${base}.S ${base}.c
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/lazy_library.py
              ${RK_LAZY_LIBRARY_${name}} ${prefixes} ${base}.S ${base}.c
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/lazy_library.py ${RK_LAZY_LIBRARY_${name}}
      COMMENT "Stand-ins of ${name}" VERBATIM)
    list(APPEND sources ${base}.S ${base}.c)
  endforeach()
  set(stubs ${ARG_TARGET}_lazy_libraries)
  add_library(${stubs} STATIC ${sources})
  set_target_properties(${stubs} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Every stand-in comes before the libraries themselves, so that each call binds to it; a
  # library no symbol is taken from is then left out of the program's list.
  add_dependencies(${ARG_TARGET} ${stubs})
  target_link_options(${ARG_TARGET} PRIVATE "LINKER:--as-needed" "LINKER:--whole-archive"
                      $<TARGET_FILE:${stubs}> "LINKER:--no-whole-archive")
  set_property(TARGET ${ARG_TARGET} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${stubs}>)
endfunction()
