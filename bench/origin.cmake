# Needs the round fixture for a valid work order; it is built with the tests.
if(TARGET lumivane_test_support)
  lumivane_bench(origin_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/origin_bench.cpp
    LIBS lumivane_origin lumivane_test_support)
endif()
