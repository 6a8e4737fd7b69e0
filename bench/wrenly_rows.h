#pragma once
// The webmail's rows, against a real Dovecot: attachment downloads of a
// 10 MB and a 30 MB message, the message view of a 10 MB message, and the
// inbox page at a 20 ms round trip and on loopback. False when a request or
// a server failed (the rows then say what failed).

#include <vector>

#include "bench/bench_options.h"
#include "bench/table.h"

bool run_wrenly_rows(const BenchOptions& options, std::vector<Row>* rows);
