lumivane_bench(cdp_bench SOURCES cdp_bench.cpp LIBS lumivane_run)
