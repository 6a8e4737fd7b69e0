/* RETR of one message over plain POP3, writing the lines of its first
   base64 body to standard output with LF line ends, for `base64 -d`:
     pop3_part PORT USER PASSWORD MESSAGE
   The floor that the attachment download is set against: it streams line
   by line and knows where the part is. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

/* Replies are read through a stream; commands go out with write(2). */
static int server_fd = -1;

static FILE* connect_server(int port)
{
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_fd = socket(AF_INET, SOCK_STREAM, 0);
    if (server_fd < 0 || connect(server_fd, (struct sockaddr*)&address, sizeof address) != 0)
        return NULL;
    return fdopen(server_fd, "r");
}

/* Sends the command (when given) and reads a +OK line. */
static int command(FILE* server, const char* text, char** line, size_t* capacity)
{
    if (text) {
        char request[600];
        const int length = snprintf(request, sizeof request, "%s\r\n", text);
        if (write(server_fd, request, (size_t)length) != length)
            return 0;
    }
    return getline(line, capacity, server) > 0 && strncmp(*line, "+OK", 3) == 0;
}

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    FILE* server = connect_server(atoi(argv[1]));
    char* line = NULL;
    size_t capacity = 0;
    char text[512];
    int ok = server && command(server, NULL, &line, &capacity);
    snprintf(text, sizeof text, "USER %s", argv[2]);
    ok = ok && command(server, text, &line, &capacity);
    snprintf(text, sizeof text, "PASS %s", argv[3]);
    ok = ok && command(server, text, &line, &capacity);
    snprintf(text, sizeof text, "RETR %s", argv[4]);
    ok = ok && command(server, text, &line, &capacity);
    /* 0: before the part's header, 1: in its header, 2: in its body, 3: after it */
    int state = 0;
    ssize_t length = 0;
    while (ok && (length = getline(&line, &capacity, server)) > 0) {
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = '\0';
        if (strcmp(line, ".") == 0)
            break;
        if (state == 0 && strcasecmp(line, "Content-Transfer-Encoding: base64") == 0)
            state = 1;
        else if (state == 1 && length == 0)
            state = 2;
        else if (state == 2 && strncmp(line, "--", 2) == 0)
            state = 3;
        else if (state == 2)
            ok = fputs(line[0] == '.' ? line + 1 : line, stdout) >= 0 && putchar('\n') != EOF;
    }
    ok = ok && length > 0 && command(server, "QUIT", &line, &capacity);
    free(line);
    if (server)
        fclose(server);
    return ok && fflush(stdout) == 0 ? 0 : 1;
}
