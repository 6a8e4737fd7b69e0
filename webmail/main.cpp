/*
 * Passes argv[0] to run_webmail; main returns 0 when that returns.
 */
#include "webmail/frontend/dispatcher.h"

int main(int, char** argv) { wrenly::run_webmail(argv[0]); }
