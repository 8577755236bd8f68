// A clock() that moves 1.5 seconds per call. Preloaded into meshpolish, it
// ends every two-second decimation slice after a single step: the start
// reading and the first check are 1.5 s apart, the second check 3 s.
#include <ctime>

extern "C" clock_t clock() {
    static clock_t now = 0;
    now += CLOCKS_PER_SEC * 3 / 2;
    return now;
}
