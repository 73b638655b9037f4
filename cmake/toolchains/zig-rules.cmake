# Rules of the zig toolchains (zig-cross.cmake), read after the platform's:
# CMAKE_AR is zig itself, which takes the archiver's name as its first
# argument, in the archive rules and in the link rules that make archives
# (Windows, with make).
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_AR> ranlib <TARGET>")
  foreach(rule CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE LINK_EXECUTABLE)
    string(REPLACE "<CMAKE_AR> q" "<CMAKE_AR> ar q" CMAKE_${lang}_${rule} "${CMAKE_${lang}_${rule}}")
  endforeach()
endforeach()
