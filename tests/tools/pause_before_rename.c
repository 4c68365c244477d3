/* Preloaded into korvcrypt by its tests: when KORV_PAUSE_MARKER names a
 * file, rename() writes the path it was asked to rename into that file and
 * then waits for a signal, so a test can end the run while its temporary
 * output file exists. Without the variable rename() works as always. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int rename(const char* from, const char* to)
{
    const char* marker = getenv("KORV_PAUSE_MARKER");
    if (marker && *marker) {
        const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t n = write(fd, from, strlen(from));
            (void)n;
            close(fd);
        }
        for (;;)
            pause();
    }
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real ? real(from, to) : -1;
}
