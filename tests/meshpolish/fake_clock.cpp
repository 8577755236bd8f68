// A clock() that moves by more than half the decimation's time budget per
// call, and by no more than all of it. Preloaded into meshpolish, it ends
// every decimation slice after a single step: the first check after the
// slice's start finds time left, the second none.
#include <ctime>

extern "C" clock_t clock() {
    static clock_t now = 0;
    now += CLOCKS_PER_SEC * 3 / 2;
    return now;
}
