# Sends the given POP3 command lines through Python's poplib, one command
# per round trip (USER and PASS included), and prints the seconds from
# connecting to the reply to the last command:
#   poplib_replay.py PORT COMMAND_FILE
import poplib
import sys
import time

MULTI_LINE = {'CAPA', 'TOP', 'RETR'}


def is_multi_line(line):
    words = line.split()
    verb = words[0].upper()
    return verb in MULTI_LINE or (verb in ('LIST', 'UIDL') and len(words) == 1)


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    with open(path, encoding='latin-1') as f:
        lines = [line.rstrip('\r\n') for line in f if line.strip()]
    start = time.perf_counter()
    pop = poplib.POP3('127.0.0.1', port)
    for line in lines:
        if is_multi_line(line):
            pop._longcmd(line)
        else:
            pop._shortcmd(line)
    elapsed = time.perf_counter() - start
    pop.sock.close()
    print(elapsed)


main()
