// The inbox page's POP3 traffic on a real Dovecot server: USER, PASS, STAT,
// then TOP n and LIST n for 17 rows, QUIT. Made by our client and by
// Python's poplib (the same commands in one session each round), timed side
// by side in one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/scratch_dir.h"
#include "webmail/mail/pop3_client.h"

namespace {

// The rows are fetched from the highest message number down: with 40 messages they are 40 to 24.
// kMessages must not drop below kRows, or inbox_page reports failure.
constexpr int kRows = 17;
constexpr int kMessages = 40;
constexpr int kRounds = 50;
// The Python script spells out this name and password itself, so a change here must be made there
// too.
constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench-pw";

// Its clock starts after the imports, so the start of the interpreter is not counted. It prints
// two totals over all rounds, whole pages first and then the part from STAT to the last LIST; main
// reads them in that order.
constexpr char kPoplibScript[] = R"PY(
import poplib, sys, time
port, rows, rounds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
start = time.perf_counter()
rows_time = 0.0
for _ in range(rounds):
    p = poplib.POP3('127.0.0.1', port)
    p.user('bench')
    p.pass_('bench-pw')
    rows_start = time.perf_counter()
    count = p.stat()[0]
    for n in range(count, count - rows, -1):
        p.top(n, 0)
        p.list(n)
    rows_time += time.perf_counter() - rows_start
    p.quit()
print(time.perf_counter() - start, rows_time)
)PY";

std::string message(int n)
{
    std::string text = "From: Sender " + std::to_string(n) + " <sender" + std::to_string(n) +
                       "@example.org>\nTo: bench@example.org\nSubject: Message number " + std::to_string(n) +
                       "\nDate: Tue, 04 Jul 2006 09:15:00 +0100\nMIME-Version: 1.0\n"
                       "Content-Type: text/plain; charset=utf-8\nReceived: from relay.example.org by mx.example.org;"
                       " Tue, 04 Jul 2006 09:15:00 +0100\n\n";
    while (text.size() < 6000)
        text += "A line of the body of the message, long enough to look like mail.\n";
    return text;
}

using Clock = std::chrono::steady_clock;

// One page; adds the time from STAT to the last row to *rows_seconds.
bool inbox_page(int port, double* rows_seconds)
{
    wrenly::Pop3Client client;
    client.set_host("127.0.0.1");
    client.set_port(port);
    // A failed login leaves *rows_seconds untouched and sends no QUIT.
    if (!client.connect_and_read_greeting() || !client.pop3_user(kUser) || !client.pop3_pass(kPassword))
        return false;
    const auto rows_start = Clock::now();
    const int count = client.pop3_stat();
    bool complete = count >= kRows;
    // Once complete is false, && skips the remaining TOP and LIST commands. A STAT below 17
    // therefore sends none at all, which also keeps n from being used at zero or below.
    for (int n = count; n > count - kRows; --n)
        complete = complete && client.header_block(n) && client.message_size_bytes(n) > 0;
    *rows_seconds += std::chrono::duration<double>(Clock::now() - rows_start).count();
    // QUIT comes after the clock is read, so it counts towards the whole page but not towards the
    // rows, as in the Python script.
    client.pop3_quit();
    return complete;
}

}  // namespace

int main()
{
    DovecotServer server;
    std::vector<std::string> messages;
    for (int n = 1; n <= kMessages; ++n)
        messages.push_back(message(n));
    if (!server.start() || !server.add_user(kUser, kPassword, messages)) {
        fprintf(stderr, "Dovecot did not start:\n%s\n", server.log_text().c_str());
        return 1;
    }
    double ours_rows = 0;
    // One unmeasured page warms things up before the clock starts. Its result is ignored and its
    // rows time is wiped by the next line.
    inbox_page(server.port(), &ours_rows);
    ours_rows = 0;

    const auto start = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
        if (!inbox_page(server.port(), &ours_rows)) {
            fprintf(stderr, "an inbox page failed\n");
            return 1;
        }
    }
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();

    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/poplib_bench.py", kPoplibScript);
    const std::string command = "/usr/bin/python3 " + dir + "/poplib_bench.py " + std::to_string(server.port()) +
                                " " + std::to_string(kRows) + " " + std::to_string(kRounds);
    FILE* pipe = popen(command.c_str(), "r");
    double theirs = 0;
    double theirs_rows = 0;
    // The figures are read before pclose, which waits for Python and returns its exit status; a
    // nonzero status voids figures that were already printed.
    if (!pipe || fscanf(pipe, "%lf %lf", &theirs, &theirs_rows) != 2 || pclose(pipe) != 0 || theirs_rows <= 0) {
        fprintf(stderr, "poplib run failed\n");
        remove_scratch_dir(dir);
        return 1;
    }
    remove_scratch_dir(dir);

    printf("inbox page traffic (USER, PASS, STAT, %d x TOP n + LIST n, QUIT), %d rounds\n", kRows, kRounds);
    printf("              whole page   STAT and rows (after login)\n");
    // Totals in seconds become milliseconds a page: 0.5 s over 50 rounds prints as 10.00 ms.
    printf("  Pop3Client: %7.2f ms   %7.2f ms\n", ours * 1000 / kRounds, ours_rows * 1000 / kRounds);
    printf("  poplib:     %7.2f ms   %7.2f ms\n", theirs * 1000 / kRounds, theirs_rows * 1000 / kRounds);
    // Poplib's time is the numerator, so a figure above 1 means Pop3Client was faster.
    printf("  poplib time / ours: %.2f (whole page), %.2f (rows)\n", theirs / ours, theirs_rows / ours_rows);
    // Only the rows after login decide between 0 and 2; 1 is kept for runs that could not be
    // measured.
    return ours_rows <= theirs_rows ? 0 : 2;
}
