# cmake -DSOURCE=<dir> -DOUTPUT=<file.tar.gz> -DPREFIX=<name> -DGIT=<git> -P source_release.cmake
# The source release: the tracked files of the last commit, as git archive
# gives them, under <name>/, with modes 0644 and 0755 whatever the builder's
# git says, and the commit's time on every entry; gzip -n adds no time of its own.
execute_process(COMMAND ${GIT} -c tar.umask=0022 -c tar.tar.gz.command=gzip\ -cn9
    archive --format=tar.gz --prefix=${PREFIX}/ -o ${OUTPUT} HEAD
  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git archive failed in ${SOURCE}: the source release is made from a git checkout")
endif()
execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no
  WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE changed)
if(NOT changed STREQUAL "")
  message(WARNING "${OUTPUT} holds the last commit; these changes are not in it:\n${changed}")
endif()
message(STATUS "Source release: ${OUTPUT}")
