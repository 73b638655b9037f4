# cmake -DSOURCE=<dir> -DOUTPUT=<file.tar.gz> -DPREFIX=<name> -DGIT=<git> -P source_release.cmake
# The source release: the tracked files of the last commit, as git archive
# gives them, under <name>/, with modes 0644 and 0755 whatever the builder's
# git says, and the commit's time on every entry; gzip -n adds no time of its own.
# Beside them, the commit's RPM build file under the one name ending that
# rpmbuild -ta looks for in a release.
set(rpm_dir ${OUTPUT}.rpm)
file(REMOVE_RECURSE ${rpm_dir})
file(MAKE_DIRECTORY ${rpm_dir})
execute_process(COMMAND ${GIT} show HEAD:packaging/rpm/tellgauge-rpmbuild.in
  OUTPUT_FILE ${rpm_dir}/tellgauge.spec WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
if(status EQUAL 0)
  execute_process(COMMAND ${GIT} -c tar.umask=0022 -c tar.tar.gz.command=gzip\ -cn9
      archive --format=tar.gz --prefix=${PREFIX}/ --add-file=${rpm_dir}/tellgauge.spec
      -o ${OUTPUT} HEAD
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
endif()
file(REMOVE_RECURSE ${rpm_dir})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git archive failed in ${SOURCE}: the source release is made from a git checkout")
endif()
execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no
  WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE changed)
if(NOT changed STREQUAL "")
  message(WARNING "${OUTPUT} holds the last commit; these changes are not in it:\n${changed}")
endif()
message(STATUS "Source release: ${OUTPUT}")
