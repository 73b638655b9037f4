# tellgauge_maintainer(<variable> <given>): the packages' maintainer, as
# "Name <address>". <given> when not empty; else found as the distribution's
# own tools find a packager, from the first of DEBFULLNAME and NAME that is
# set, and of DEBEMAIL and EMAIL; else empty, for there is no address to give.
# Read by the configure step and again by cpack, so that what the environment
# says at packaging time counts.
function(tellgauge_maintainer variable given)
  if(NOT given STREQUAL "")
    set(${variable} "${given}" PARENT_SCOPE)
    return()
  endif()
  set(name "the tellgauge authors")
  set(mail "")
  foreach(pick IN ITEMS "name;NAME;DEBFULLNAME" "mail;EMAIL;DEBEMAIL")
    list(POP_FRONT pick result)
    foreach(env IN LISTS pick)
      if(NOT "$ENV{${env}}" STREQUAL "")
        set(${result} "$ENV{${env}}")
      endif()
    endforeach()
  endforeach()
  if(mail STREQUAL "")
    set(${variable} "" PARENT_SCOPE)
  else()
    set(${variable} "${name} <${mail}>" PARENT_SCOPE)
  endif()
endfunction()

set(TELLGAUGE_NO_MAINTAINER
  "No package maintainer: set DEBFULLNAME and DEBEMAIL, or -DTELLGAUGE_PACKAGE_MAINTAINER=\"Name <address>\"; the .deb and the .rpm need one")
