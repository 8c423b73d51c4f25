lumivane_test(origin_test
  SOURCES origin/manifest_test.cpp origin/confined_dir_test.cpp origin/serving_rules_test.cpp
  LIBS lumivane_origin)
lumivane_test(origin_server_test
  SOURCES origin/server_test.cpp origin/http_client.cpp
  LIBS lumivane_origin lumivane_test_support)
