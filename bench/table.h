#pragma once
// The benchmark's result table and the small statistics behind it.

#include <string>
#include <vector>

struct Row {
    std::string work;
    std::string project;  // the program's figure
    std::string anchor;   // the reference it is set against
    std::string ratio;    // project / anchor (as the row says)
    std::string peak;     // the program's peak resident memory
    std::string goal;     // the figure the program aims at, or empty
};

// The row of work that could not be measured: "failed: <what>".
Row failed_row(const std::string& work, const std::string& what);

// The median of the values (0 for none).
double median(std::vector<double> values);

std::string format_ms(double seconds);
std::string format_mb(double kib);
std::string format_rate(double per_second, const char* unit);
std::string format_ratio(double ratio);
// A whole number with its thousands set apart by spaces: "100 000".
std::string grouped(long number);

// Prints the rows as a Markdown table on standard output.
void print_table(const std::vector<Row>& rows);
