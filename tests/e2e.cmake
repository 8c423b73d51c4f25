add_library(lumivane_e2e_support STATIC e2e/e2e_support.cpp)
target_link_libraries(lumivane_e2e_support PUBLIC lumivane_workorder_build lumivane_test_support lumivane_worker GTest::gtest)
target_include_directories(lumivane_e2e_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools/lumivane-workorder)
target_compile_definitions(lumivane_e2e_support PRIVATE LUMIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

lumivane_test(e2e_test SOURCES e2e/observe_e2e_test.cpp e2e/worker_process_e2e_test.cpp e2e/round_trip_e2e_test.cpp
  e2e/url_forms_e2e_test.cpp
  LIBS lumivane_e2e_support LABELS browser)
add_executable(worker_harness e2e/worker_harness.cpp)
target_link_libraries(worker_harness PRIVATE lumivane_worker)
add_dependencies(e2e_test worker_harness lumivane-workorder lumivane-verify)
