# The work-order builder and the evidence verifier, in-process and as commands.
lumivane_test(tools_test
  SOURCES tools/workorder_build_test.cpp tools/verify_evidence_test.cpp tools/tools_cli_test.cpp
  LIBS lumivane_workorder_build lumivane_verify_evidence lumivane_test_support)
# The command tests run the built programs.
add_dependencies(tools_test lumivane-workorder lumivane-verify)
