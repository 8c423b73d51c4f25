lumivane_test(observer_test SOURCES observer/observer_test.cpp observer/event_equivalence_test.cpp
  LIBS lumivane_observer)
