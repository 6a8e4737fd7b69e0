// The benchmark suite: each row runs the programs and their anchor
// interleaved and prints the medians as one table.
//   bench_suite [--quick] [brindle | wrenly]
// (a program's name runs only its rows).
// Exits 1 only when the benchmark cannot measure (a server or a request
// failed); the figures never decide the exit code.
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/brindle_rows.h"
#include "bench/wrenly_rows.h"

BenchOptions bench_options(bool quick)
{
    BenchOptions options;
    options.bin_dir = TEST_BINARY_DIR;
    options.source_dir = TEST_SOURCE_DIR;
    if (quick) {
        options.quick = true;
        options.rounds = 1;
        options.wrk_seconds = 1;
        options.posts = 100;
        options.page_runs = 3;
    }
    return options;
}

int main(int argc, char** argv)
{
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick")
            quick = true;
        else if (only.empty() && (argument == "brindle" || argument == "wrenly"))
            only = argument;
        else {
            fprintf(stderr, "usage: %s [--quick] [brindle | wrenly]\n", argv[0]);
            return 2;
        }
    }
    if (geteuid() != 0) {
        fprintf(stderr, "bench: run as root (Dovecot needs it)\n");
        return 1;
    }
    const BenchOptions options = bench_options(quick);
    std::vector<Row> rows;
    bool ok = true;
    if (only != "wrenly")
        ok = run_brindle_rows(options, &rows);
    if (only != "brindle")
        ok = run_wrenly_rows(options, &rows) && ok;
    printf("\n%s: medians of %d interleaved round%s, %u cores\n\n", quick ? "Quick run" : "Full run", options.rounds,
           options.rounds == 1 ? "" : "s", std::thread::hardware_concurrency());
    print_table(rows);
    if (!ok)
        fprintf(stderr, "bench: some rows could not be measured\n");
    return ok ? 0 : 1;
}
