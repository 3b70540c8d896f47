# cmake -DINPUTS=<file|file|...> -DOUTPUT=<file> -P join_texts.cmake
# Writes the text files of INPUTS one after the other into OUTPUT, a line of dashes between two.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(text "")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" part)
  if(NOT text STREQUAL "")
    string(APPEND text "\n----------------------------------------------------------------------\n\n")
  endif()
  string(APPEND text "${part}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
