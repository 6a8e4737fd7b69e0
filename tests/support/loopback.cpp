/*
 * Hands out TCP ports to test servers and waits until those servers accept connections. A port is
 * claimed by a file lock and then probed with a bind. Both waiting functions share one polling
 * loop, which differs only in the connect function passed in and gives up early once the server
 * process has ended.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

namespace {

// Ports below the kernel's ephemeral range (which starts at 32768): no
// outgoing connection takes one as its local port. Each port handed out is
// claimed by a lock on a file of kPortLockDir, held until the process ends
// (the descriptor is never closed), so tests that run in parallel never
// hand out the same port however their servers start.
constexpr int kFirstPort = 20000;
// With the first port 20000, the range is 20000 to 31999.
constexpr int kPortCount = 12000;
constexpr char kPortLockDir[] = "/tmp/wrenly-brindle-test-ports";

sockaddr_in loopback_address(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool is_port_free(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback_address(port);
    // SO_REUSEADDR is not set, so a port that the kernel still holds for an old connection also
    // counts as taken.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

bool wait_until_connected(const std::function<int()>& connect_once, int pid)
{
    // 200 attempts with a pause of 50 ms give the limit of about 10 seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = connect_once();
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (has_process_ended(pid))
            return false;
        usleep(50 * 1000);
    }
    return false;
}

int connect_to_socket(const std::string& path)
{
    sockaddr_un address{};
    // The path must leave room for a terminating zero, which the zeroed address supplies; a longer
    // path is refused, not cut short.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool has_process_ended(int pid)
{
    siginfo_t info{};
    // While the child still runs, waitid succeeds and leaves si_pid at the zero set above; an
    // error means that pid is no child to wait for.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

int connect_to_loopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback_address(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int free_loopback_port()
{
    mkdir(kPortLockDir, 0777);
    // The umask may have narrowed the mode given to mkdir, so it is set again for other users'
    // test runs.
    chmod(kPortLockDir, 01777);
    const int first = static_cast<int>((getpid() * 7919L + time(nullptr)) % kPortCount);
    for (int step = 0; step < kPortCount; ++step) {
        // The search wraps around: if first is 11999, it tries port 31999 and then 20000.
        const int port = kFirstPort + (first + step) % kPortCount;
        const std::string lock_path = std::string(kPortLockDir) + "/" + std::to_string(port);
        const int lock = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0)
            continue;
        // Lock first, probe second: the probe's own bind could otherwise make the port look taken
        // to another process testing it. On success the descriptor stays open on purpose, since
        // closing it would drop the claim.
        if (flock(lock, LOCK_EX | LOCK_NB) == 0 && is_port_free(port))
            return port;
        close(lock);
    }
    return 0;
}

bool wait_until_listening(int port, int pid)
{
    return wait_until_connected([port] { return connect_to_loopback(port); }, pid);
}

bool wait_until_socket_listening(const std::string& path, int pid)
{
    return wait_until_connected([&path] { return connect_to_socket(path); }, pid);
}
