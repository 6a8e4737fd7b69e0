#pragma once
// A page read as a browser reads it (HTML5 tree construction), reduced to
// what tests check: the rows of its tables and the text in their cells.

#include <string>
#include <vector>

struct TableRow {
    int depth = 0;                   // tables around the row: 1 in a table of the page itself
    std::vector<std::string> cells;  // the text content of each cell
};

// The rows of every table of the page, in document order.
std::vector<TableRow> table_rows_of(const std::string& page);
