# Test support shared with the worker's tests: valid books, records and scenarios.
add_library(lumivane_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/round_fixture.cpp)
target_include_directories(lumivane_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumivane_test_support PUBLIC lumivane_releaseqa)

lumivane_test(releaseqa_test
  SOURCES releaseqa/round_fixture_test.cpp releaseqa/artifact_json_test.cpp releaseqa/validate_test.cpp
          releaseqa/book_reading_test.cpp releaseqa/capture_test.cpp releaseqa/verify_test.cpp
          releaseqa/replay_payload_test.cpp
  LIBS lumivane_test_support)
lumivane_test(library_test SOURCES library/book_scanner_test.cpp LIBS lumivane_library)
