# Run at every build (not only at configure time), so the commit named is the
# one the sources were built from. configure_file leaves the header alone when
# nothing changed, so an unchanged commit rebuilds nothing.
#   -DVERSION=<project version> -DSOURCE_DIR=<checkout> -DINPUT=<.in> -DOUTPUT=<header>
set(suffix "not built from a git checkout")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    set(suffix "commit ${commit}")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND changes)
      string(APPEND suffix ", with uncommitted changes")
    endif()
  endif()
endif()
set(LUMIVANE_BUILD_VERSION "${VERSION} (${suffix})")
configure_file(${INPUT} ${OUTPUT} @ONLY)
