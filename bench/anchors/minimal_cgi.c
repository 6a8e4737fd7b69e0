/* The least a CGI program does: read its request body, read a 4 KB file
   beside itself (as a program reads its settings) and print a 2.5 KB page.
   The floor that the programs' request rates are set against. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kFileBytes = 4096, kPageBytes = 2560 };

int main(int argc, char** argv)
{
    (void)argc;
    const char* length = getenv("CONTENT_LENGTH");
    for (long left = length ? atol(length) : 0; left > 0 && getchar() != EOF; --left) {
    }
    char path[4096];
    snprintf(path, sizeof path, "%s.txt", argv[0]);
    char settings[kFileBytes + 1];
    FILE* file = fopen(path, "rb");
    const size_t got = file ? fread(settings, 1, kFileBytes, file) : 0;
    if (file)
        fclose(file);
    settings[got] = '\0';
    const char head[] = "Content-type: text/html\n\n<html><head><title>Anchor</title></head><body><pre>";
    const char tail[] = "</pre></body></html>\n";
    const size_t room = kPageBytes - (sizeof head - 1) - (sizeof tail - 1);
    printf("%s%.*s%s", head, (int)(got < room ? got : room), settings, tail);
    return got == kFileBytes ? 0 : 1;
}
