# The origin load driver is built with the tests.
if(TARGET lumivane_origin_load_fixture)
  lumivane_bench(origin_load_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/origin_load_bench.cpp
    LIBS lumivane_origin_load_fixture)
endif()
