# scripts/run builds the target prismel_runtime only. Its commands, as the build tool lists
# them from scratch, must make everything the program runs with and nothing of the tests,
# benchmarks or fuzz targets. Run with -DNINJA, -DBUILD_DIR and -DSOURCE_DIR.
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t commands prismel_runtime
                OUTPUT_VARIABLE commands RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t commands prismel_runtime failed: ${errors}")
endif()
foreach(program prismel orvane_geometry_obj orvane_geometry_stl prismel_network_queue prismel_rtslave
                prismel_render_node prismel_daemon orv_upd)
  if(NOT commands MATCHES "-o bin/${program}[ \n]")
    message(FATAL_ERROR "prismel_runtime does not build bin/${program}")
  endif()
endforeach()
if(NOT commands MATCHES "Studio 2k.hdr")
  message(FATAL_ERROR "prismel_runtime does not make the environments")
endif()
if(NOT commands MATCHES "materials.stamp")
  message(FATAL_ERROR "prismel_runtime does not make the starter library")
endif()
# No source of tests/ or bench/ is compiled, and no test or benchmark program is linked.
foreach(pattern "-c ${SOURCE_DIR}/tests/" "-c ${SOURCE_DIR}/bench/" " -o tests/" " -o bench/" "fuzz_build")
  string(FIND "${commands}" "${pattern}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${commands}" ${at} 160 sample)
    message(FATAL_ERROR "prismel_runtime builds what only the tests need: ${sample}")
  endif()
endforeach()
