# Shared by the install checks: run() and the two consumers built against an
# installed tree.

# Runs a command; fails the test with its output when it fails.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
endfunction()

# Builds and runs the consumer through find_package(KxCommon) with the tree
# at `prefix` on CMAKE_PREFIX_PATH, and through pkg-config with the .pc file
# found under it (plain C compiler invocation). `work` is a scratch folder.
function(build_consumers prefix work)
  run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${work}/cmake -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${work}/cmake)
  run(${work}/cmake/consumer)

  file(GLOB_RECURSE pc ${prefix}/kxcommon.pc)
  if(NOT pc)
    message(FATAL_ERROR "no kxcommon.pc under ${prefix}")
  endif()
  get_filename_component(pcdir ${pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  execute_process(COMMAND pkg-config --cflags --libs kxcommon
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know kxcommon (${pcdir})")
  endif()
  execute_process(COMMAND pkg-config --variable=libdir kxcommon
    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(cc -std=c11 -Wall -Werror ${CONSUMER}/consumer.c ${flags} -Wl,-rpath,${libdir} -o ${work}/pc_consumer)
  run(${work}/pc_consumer)
endfunction()
