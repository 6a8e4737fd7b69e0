#pragma once
// The guestbook's rows: the book page under load, the book page against
// the size of Brindle.ini, concurrent posting and deleting one entry of a
// large book. False when a request or a server failed (the rows then say
// what failed).

#include <vector>

#include "bench/bench_options.h"
#include "bench/table.h"

bool run_brindle_rows(const BenchOptions& options, std::vector<Row>* rows);
