#pragma once
// A test server run as a child process: started with its arguments in a
// process group of its own, waited for until it listens on a loopback port,
// stopped with SIGTERM and, two seconds later, SIGKILL for the whole group.
// It gets SIGTERM when the test process dies first. Shared by the server
// fixtures, which keep the pid and their scratch directory.

#include <string>
#include <vector>

// Starts program with the arguments (after argv[0], which is the program),
// its standard output and error going to log_path unless that is empty.
// Sets *pid to the child's pid and returns true once it accepts
// connections on 127.0.0.1:port. False, with nothing left running and *pid
// -1, when it cannot be started, ends first, or does not listen within
// about 10 seconds.
bool start_server_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& log_path, int port, int* pid);
// The same for a server that listens on the Unix socket at socket_path.
bool start_server_process_on_socket(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::string& log_path, const std::string& socket_path, int* pid);
// Ends (SIGTERM; after at most 2 seconds SIGKILL for what is left of its
// group) and reaps the process when *pid > 0 and sets *pid to -1; then, when
// dir is given, removes that directory unless it is empty and clears *dir.
// Safe to call twice.
void stop_server_process(int* pid, std::string* dir = nullptr);
