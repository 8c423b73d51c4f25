lumivane_test(worker_test SOURCES worker/types_test.cpp worker/navigation_test.cpp worker/worker_main_test.cpp
  LIBS lumivane_run)
add_dependencies(worker_test lumivane)
