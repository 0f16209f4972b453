/* The floor of a process start: a C program that reports at once on the
   start-up probe's descriptor, as a device program does when it enters its
   message loop, and ends. */
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    const char* fd = getenv("SUITE_STARTUP_PROBE_FD");
    if (fd && write(atoi(fd), "loop\n", 5) != 5) return 1;
    return 0;
}
