#include "guestbook/dispatcher.h"

int main(int, char** argv) { brindle::run_guestbook(argv[0]); }
