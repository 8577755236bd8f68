#include <cstdio>

// Placeholder until the post-processing pipeline lands.
int main(int argc, char **argv) {
    (void)argv;
    if (argc < 7) {
        std::printf("Post process server\n");
        return 0;
    }
    return 0;
}
