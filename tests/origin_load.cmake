# A replay origin over a small front-end and a load driver against it, for
# the load test, the fault tests and the load benchmark.
add_library(lumivane_origin_load_fixture STATIC
  origin_load/origin_fixture.cpp origin_load/load_driver.cpp)
target_link_libraries(lumivane_origin_load_fixture PUBLIC lumivane_origin lumivane_origin_test_client lumivane_test_support)
target_include_directories(lumivane_origin_load_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})

lumivane_test(origin_load_test SOURCES origin_load/origin_load_test.cpp LIBS lumivane_origin_load_fixture)
