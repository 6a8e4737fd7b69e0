#pragma once
// How much work each row of the benchmark does, and where its parts are.

#include <string>

struct BenchOptions {
    bool quick = false;
    int rounds = 7;            // interleaved rounds of each pair
    int wrk_seconds = 4;       // length of one wrk run
    int posters = 20;
    int posts = 500;           // posts of one round
    int page_runs = 21;        // runs of the book page per INI size
    int delete_entries = 100000;
    std::string bin_dir;       // the programs and the compiled anchors
    std::string source_dir;    // the repository
};

// Full figures, or a few iterations of each row with --quick.
BenchOptions bench_options(bool quick);
