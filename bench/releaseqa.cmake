lumivane_bench(releaseqa_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/releaseqa_bench.cpp LIBS lumivane_releaseqa)
